#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

namespace lumora {

// The bar shown while looking at neighbouring verses: previous, the way back (labelled with
// where it leads), a trailing control, next.
class ContextBar : public QWidget
{
    Q_OBJECT
public:
    ContextBar(const QString &label, std::function<void()> back, std::function<void()> prev,
               std::function<void()> next, QWidget *trailing, bool busy,
               QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lumora
