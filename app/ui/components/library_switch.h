#pragma once

#include <QAbstractButton>

class QMenu;

namespace lumora {

// Chooses what the Read tab shows: the Bible ("VDC") or the documents library.
class LibrarySwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit LibrarySwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The menu of the two libraries, built afresh each time (tests press its entries).
    QMenu *buildMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_keyboardFocus = false;
    void retranslate();
    void openMenu();
};

} // namespace lumora
