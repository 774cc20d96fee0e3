/*
 * Draws a drop-down button that shows which library is active and lets the user switch it. The
 * choice lives in the shared LibraryMode::docs() flag, not in the button: a menu entry writes the
 * flag, and the flag's change signal then refreshes the texts and repaints. Language and theme
 * changes arrive through signals in the same way. The focus handlers note whether focus came from
 * the keyboard, and the painting reads that to decide on the ring.
 */
#include "library_switch.h"

#include "platform/localization.h"
#include "services/library_mode.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QMenu>
#include <QFocusEvent>
#include <QPainter>

namespace lumora {

namespace {

constexpr int kWidth = 72;

} // namespace

LibrarySwitch::LibrarySwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("lib_switch"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(kWidth);
    // The signals below report later changes only, so the first texts have to be set here.
    retranslate();
    connect(this, &QAbstractButton::clicked, this, &LibrarySwitch::openMenu);
    // Having `this` as context ends the connection with the button, so the lambda cannot run on a
    // destroyed one.
    connect(&LibraryMode::docs(), &ValueNotifier::valueChanged, this, [this] {
        retranslate();
        update();
    });
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &LibrarySwitch::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LibrarySwitch::retranslate()
{
    setToolTip(loc(QStringLiteral("lib_switch")));
    setAccessibleName(loc(QStringLiteral("lib_switch")));
    // The face is painted by hand, so a screen reader learns the current choice from this
    // description.
    setAccessibleDescription(LibraryMode::docs().value() ? loc(QStringLiteral("lib_docs"))
                                                         : loc(QStringLiteral("lib_bible")));
}

QSize LibrarySwitch::sizeHint() const
{
    // A font height of 20 gives 36 and is raised to 40; a height of 30 gives 46.
    return QSize(kWidth, qMax(40, fontMetrics().height() + 16));
}

QMenu *LibrarySwitch::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lib_switch_menu"));
    // Each opening builds a new menu, so a closed one must delete itself or they would pile up
    // under the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool docs = LibraryMode::docs().value();
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    struct Entry
    {
        const char *key;
        const char *icon;
        bool value;
    };
    for (const Entry &e : {Entry{"lib_bible", "menu_book", false}, Entry{"lib_docs", "folder", true}}) {
        QAction *action = menu->addAction(Icons::icon(QString::fromLatin1(e.icon), c),
                                          loc(QString::fromLatin1(e.key)));
        action->setObjectName(QString::fromLatin1(e.key));
        action->setCheckable(true);
        action->setChecked(e.value == docs);
        // `e` refers to a temporary list that is gone when the entry is pressed, so the lambda
        // takes a copy.
        const bool value = e.value;
        connect(action, &QAction::triggered, this, [value] { LibraryMode::docs().set(value); });
    }
    return menu;
}

void LibrarySwitch::openMenu()
{
    QMenu *menu = buildMenu();
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void LibrarySwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = themeColor(Theme::Role::Primary);
    if (underMouse() || m_keyboardFocus) {
        p.setPen(m_keyboardFocus ? QPen(primary, 2) : Qt::NoPen);
        p.setBrush(themeColor(Theme::Role::SurfaceContainerHighest));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -4), 16, 16);
    }
    constexpr int arrow = 18;
    QRect face;
    if (LibraryMode::docs().value()) {
        constexpr int icon = 20;
        // Centres icon and arrow as one group: (72 - 20 - 18) / 2 = 17.
        const int x = (width() - icon - arrow) / 2;
        face = QRect(x, (height() - icon) / 2, icon, icon);
        p.drawPixmap(face, Icons::pixmap(QStringLiteral("folder"), icon, primary));
    } else {
        QFont f = Theme::instance().font(14, QFont::DemiBold);
        p.setFont(f);
        const QString label = QStringLiteral("VDC");
        const int tw = QFontMetrics(f).horizontalAdvance(label);
        const int x = (width() - tw - arrow) / 2;
        face = QRect(x, 0, tw, height());
        p.setPen(primary);
        p.drawText(face, Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    // QRect::right() is the last pixel inside, hence + 1: an icon at 17 ends at 36 and the arrow
    // starts at 37.
    p.drawPixmap(QRect(face.right() + 1, (height() - arrow) / 2, arrow, arrow),
                 Icons::pixmap(QStringLiteral("arrow_drop_down"), arrow, primary));
}

} // namespace lumora

namespace lumora {

void LibrarySwitch::focusInEvent(QFocusEvent *event)
{
    // The ring is for keyboard users; a click or the window's activation draws none.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason
                      || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    // The base handler schedules the repaint, so no update() is needed here.
    QAbstractButton::focusInEvent(event);
}

void LibrarySwitch::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace lumora
