/*
 * Shows one of two faces in the same set of widgets: an invitation to sign in, or the signed-in
 * user with the state of synchronisation. The constructor builds the widgets once, and refresh()
 * then rewrites them from the account, sync, language and theme singletons whenever one of these
 * reports a change. The tile keeps no copy of that state. Input on the invitation ends in
 * activate(), which emits signInRequested(); on the user's card the actions sit in a menu that
 * starts sync or logout, and their outcome comes back through the same change signals.
 */
#include "account_tile.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "services/auth_service.h"
#include "services/sync_service.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

constexpr int kIconSize = 28;

// Formats in the app's language, not the system's, and always with 24 hours and two digits: five
// past nine in the morning gives 09:05. The time is taken as the QDateTime holds it, with no
// change of time zone.
QString hoursAndMinutes(const QDateTime &time)
{
    return QLocale(Localization::instance().language()).toString(time.time(), QStringLiteral("HH:mm"));
}

} // namespace

AccountTile::AccountTile(QWidget *parent)
    : QFrame(parent)
{
    // The style sheets set in refresh() select QFrame#account_tile. QLabel is a QFrame too, so
    // without the name in the selector the labels inside would get the background and round
    // corners as well.
    setObjectName(QStringLiteral("account_tile"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("account_title"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("account_status"));
    m_status->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    // The texts take all the spare width, which keeps the chevron or the menu button at the right
    // edge.
    row->addLayout(texts, 1);

    m_chevron = new QLabel(this);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    m_menu = new QToolButton(this);
    m_menu->setObjectName(QStringLiteral("account_menu"));
    m_menu->setAutoRaise(true);
    m_menu->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    connect(m_menu, &QToolButton::clicked, this, &AccountTile::openMenu);

    connect(&AuthService::instance(), &AuthService::changed, this, &AccountTile::refresh);
    connect(&SyncService::instance(), &SyncService::changed, this, &AccountTile::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &AccountTile::refresh);
    connect(&Theme::instance(), &Theme::changed, this, &AccountTile::refresh);
    // The signals only report later changes, so the first content has to be filled in here.
    refresh();
}

QString AccountTile::titleText() const
{
    return m_title->text();
}

// The text as displayed, including the sign-in method that refresh() may append.
QString AccountTile::statusText() const
{
    return m_status->text();
}

// Both branches work on the same widgets, so whatever one sets, the other must set or undo: icon,
// texts, chevron, menu button, cursor, focus policy and accessible texts. A property changed in
// one branch alone would stay behind after signing in or out.
void AccountTile::refresh()
{
    const std::optional<LumoraUser> &user = AuthService::instance().user();
    const Theme &theme = Theme::instance();
    m_title->setFont(theme.font(15, QFont::DemiBold));
    m_status->setFont(theme.font(13));
    const QColor muted = themeColor(Theme::Role::OnSurfaceVariant);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));

    if (!user) {
        QColor tint = themeColor(Theme::Role::SecondaryContainer);
        tint.setAlphaF(0.5);
        // The colour is written out by parts because QColor::name() gives only #rrggbb and would
        // lose the half transparency.
        setStyleSheet(QStringLiteral("QFrame#account_tile { background: rgba(%1, %2, %3, %4); "
                                     "border-radius: 12px; }")
                          .arg(tint.red())
                          .arg(tint.green())
                          .arg(tint.blue())
                          .arg(tint.alphaF()));
        m_icon->setPixmap(Icons::pixmap(QStringLiteral("cloud_queue"), kIconSize,
                                        themeColor(Theme::Role::OnSecondaryContainer)));
        m_title->setText(loc(QStringLiteral("sync_invite_title")));
        m_status->setText(loc(QStringLiteral("sync_invite_body")));
        m_chevron->setPixmap(Icons::pixmap(QStringLiteral("chevron_right"), 24, muted));
        m_chevron->show();
        m_menu->hide();
        setCursor(Qt::PointingHandCursor);
        // The invitation acts as a button, so it must be reachable with Tab for keyPressEvent() to
        // be of use.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(loc(QStringLiteral("sync_invite_title")));
        setAccessibleDescription(loc(QStringLiteral("sync_invite_body")));
        return;
    }

    const SyncService &sync = SyncService::instance();
    setStyleSheet(QStringLiteral("QFrame#account_tile { background: %1; border-radius: 12px; }")
                      .arg(themeColor(Theme::Role::SurfaceContainerHigh).name()));
    const bool failed = sync.state() == SyncState::Error;
    m_icon->setPixmap(Icons::pixmap(failed ? QStringLiteral("cloud_off")
                                           : QStringLiteral("cloud_done"),
                                    kIconSize,
                                    themeColor(failed ? Theme::Role::Error : Theme::Role::Primary)));
    m_title->setText(user->name());
    QString status;
    // The order decides what wins. A running sync hides an earlier error, and an error hides the
    // time of the last success: after a sync at 14:05 followed by a failure, the tile shows the
    // error and not 14:05. The last branch may dereference lastSync() only because the one before
    // it has ruled out an empty value.
    if (sync.state() == SyncState::Syncing)
        status = loc(QStringLiteral("sync_running"));
    else if (failed)
        status = loc(QStringLiteral("sync_error"));
    else if (!sync.lastSync())
        status = loc(QStringLiteral("sync_pending"));
    else
        status = loc(QStringLiteral("sync_done"), {hoursAndMinutes(*sync.lastSync())});
    // Added after the choice above, so it follows any of the four states.
    if (user->methods.contains(QLatin1String("velmar")))
        status += QStringLiteral(" · ") + loc(QStringLiteral("via_velmar"));
    m_status->setText(status);
    m_chevron->hide();
    m_menu->show();
    m_menu->setIcon(Icons::icon(QStringLiteral("more_vert"), muted));
    m_menu->setToolTip(loc(QStringLiteral("account_menu")));
    m_menu->setAccessibleName(loc(QStringLiteral("account_menu")));
    unsetCursor();
    // The card itself has no action, so it leaves the Tab order; the menu button handles its own
    // clicks.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(user->name());
    setAccessibleDescription(status);
}

// Texts and colours are read while building, so a new menu follows the current language and theme.
// It deletes itself when closed; one that is never shown stays a child of the tile and goes with
// it.
QMenu *AccountTile::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("account_tile_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    QAction *now = menu->addAction(Icons::icon(QStringLiteral("sync"), c),
                                   loc(QStringLiteral("sync_now")));
    now->setObjectName(QStringLiteral("sync_now"));
    // The tile is the connection's context, so the connection ends with it. The task is started
    // without waiting, and progress appears when SyncService signals a change.
    connect(now, &QAction::triggered, this,
            [] { fireAndForget(SyncService::instance().sync(), "AccountTile"); });
    QAction *out = menu->addAction(Icons::icon(QStringLiteral("logout"), c),
                                   loc(QStringLiteral("logout")));
    out->setObjectName(QStringLiteral("logout"));
    connect(out, &QAction::triggered, this,
            [] { fireAndForget(AuthService::instance().logout(), "AccountTile"); });
    return menu;
}

void AccountTile::openMenu()
{
    QMenu *menu = buildMenu();
    // popup() returns at once, unlike exec(), so the menu must outlive this function. It opens at
    // the lower left corner of the button.
    menu->popup(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
}

// Mouse and keyboard both call this without checking the state; the test for a signed-in user is
// made here alone.
void AccountTile::activate()
{
    if (AuthService::instance().user())
        return;
    emit signInRequested();
}

void AccountTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release and only inside the tile lets the user cancel by dragging the pointer
    // away. The base class is called after the signal has been handled, so a receiver must not
    // delete the tile directly.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    QFrame::mouseReleaseEvent(event);
}

void AccountTile::keyPressEvent(QKeyEvent *event)
{
    // These keys are consumed even when activate() does nothing; others go on to the base class
    // and from there to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace lumora
