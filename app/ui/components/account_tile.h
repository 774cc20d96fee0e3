#pragma once

#include <QFrame>

class QLabel;
class QMenu;
class QToolButton;

namespace lumora {

// Whether someone is signed in and how synchronisation goes: an invitation that opens the
// sign-in screen, or the user's card with the sync state and a menu.
class AccountTile : public QFrame
{
    Q_OBJECT
public:
    explicit AccountTile(QWidget *parent = nullptr);

    // The menu of the signed-in card, built afresh each time (tests press its entries).
    QMenu *buildMenu();
    // What a tap does: asks for the sign-in screen while nobody is signed in.
    void activate();

    QString titleText() const;
    QString statusText() const;

signals:
    // The screen that holds the tile opens the sign-in screen over the window.
    void signInRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void openMenu();

    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_chevron;
    QToolButton *m_menu;
};

} // namespace lumora
