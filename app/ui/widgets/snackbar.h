#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace lumora {

using namespace std::chrono_literals;

// The short message at the bottom of the window. One per window: a new message replaces the
// one on screen.
class Snackbar : public QWidget
{
    Q_OBJECT
public:
    // A `duration` of zero keeps the message until it is dismissed or replaced.
    static Snackbar *show(QWidget *context, const QString &text,
                          std::chrono::milliseconds duration = 4000ms,
                          const QString &actionLabel = {}, std::function<void()> action = {});
    // The message on screen in the window of `context`, if any.
    static Snackbar *current(QWidget *context);
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Snackbar(QWidget *window);
    void place();

    QLabel *m_label;
    QPushButton *m_action;
    QTimer *m_timer;
    std::function<void()> m_callback;
};

} // namespace lumora
