#pragma once

#include <QFrame>
#include <QList>

#include <functional>

class QHBoxLayout;
class QToolButton;

namespace lumora {

// The floating bar over selected verses: equal buttons, each an icon over a one-line label,
// and a close button that empties the selection.
class ReaderActionBar : public QFrame
{
    Q_OBJECT
public:
    explicit ReaderActionBar(QWidget *parent = nullptr);

    // The button's object name is its label key.
    QToolButton *addEntry(const QString &labelKey, const QString &icon, std::function<void()> action);
    QToolButton *closeButton() const { return m_close; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry
    {
        QToolButton *button;
        QString key;
        QString icon;
    };
    void retranslate();
    void repaintIcons();

    QHBoxLayout *m_layout;
    QToolButton *m_close;
    QList<Entry> m_entries;
};

} // namespace lumora
