/*
 * Draws the destinations of a tab bar and keeps exactly one chosen at a time. The bar adds its
 * buttons to an exclusive group whose ids are the tab indexes, and turns the group's clicks into
 * its own signal. Each button paints itself from the theme and caches its size hint, which is
 * dropped whenever the language or theme changes. Keyboard focus is tracked apart from the checked
 * state, so moving along the bar doesn't open a tab.
 */
#include "navigation_bar.h"

#include "icons.h"
#include "platform/localization.h"
#include "theme/theme.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QPainter>

namespace lumora {

NavigationButton::NavigationButton(QString icon, QString labelKey, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_labelKey(std::move(labelKey))
{
    setObjectName(m_labelKey);
    setCheckable(true);
    // Focus comes by Tab and not by click, so a mouse user doesn't move it by choosing a tab.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &NavigationButton::retranslate);
    // The hint was measured with the old theme's font, so it is dropped before the layout is told
    // to ask again.
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        m_hint = {};
        updateGeometry();
        update();
    });
}

// The text has to be set first: the accessible name is copied from it, and the next size hint
// measures it.
void NavigationButton::retranslate()
{
    setText(loc(m_labelKey));
    setAccessibleName(text());
    m_hint = {};
    updateGeometry();
    update();
}

QSize NavigationButton::sizeHint() const
{
    // Kept: the layout asks for it again and again, and each measure shapes the label anew.
    if (!m_hint.isValid()) {
        // Must be the font paintEvent draws with, or the label could outgrow its button. A label
        // 40 wide gives 56 and is raised to 64; one 70 wide gives 86.
        const QFont f = Theme::instance().font(12, QFont::DemiBold);
        m_hint = QSize(qMax(64, QFontMetrics(f).horizontalAdvance(text()) + 16),
                       NavigationBar::kHeight);
    }
    return m_hint;
}

QSize NavigationButton::minimumSizeHint() const
{
    return sizeHint();
}

void NavigationButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    constexpr int icon = 24;
    // One weight for both states: the pill and the colour mark the chosen tab, and the label
    // keeps its width.
    const QFont f = Theme::instance().font(12, QFont::DemiBold);
    const int textHeight = QFontMetrics(f).height();
    const int blockHeight = 32 + 2 + textHeight;
    // Centres pill, gap and label as one block. With text 15 high the block is 49, so in a height
    // of 64 the pill starts at 7 and the label at 41.
    const int top = qMax(2, (height() - blockHeight) / 2);
    const QRectF pill(width() / 2.0 - 32, top, 64, 32);
    if (on || underMouse()) {
        p.setPen(Qt::NoPen);
        QColor fill = themeColor(Theme::Role::SecondaryContainer);
        if (!on)
            fill.setAlphaF(0.5f);
        p.setBrush(fill);
        p.drawRoundedRect(pill, 16, 16);
    }
    // The ring lies 2 outside the pill, and its radius grows by the same 2 to stay parallel to it.
    if (m_keyboardFocus) {
        p.setPen(QPen(themeColor(Theme::Role::Primary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(-2, -2, 2, 2), 18, 18);
    }
    const QColor iconColor = on ? themeColor(Theme::Role::OnSecondaryContainer)
                                : themeColor(Theme::Role::OnSurfaceVariant);
    p.drawPixmap(QRect(width() / 2 - icon / 2, int(pill.top()) + 4, icon, icon),
                 Icons::pixmap(m_icon, icon, iconColor));
    p.setFont(f);
    p.setPen(on ? themeColor(Theme::Role::OnSurface) : themeColor(Theme::Role::OnSurfaceVariant));
    p.drawText(QRect(0, int(pill.bottom()) + 2, width(), textHeight), Qt::AlignCenter, text());
}

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // The group reports clicks only, so a tab checked through setCurrent does not emit selected.
    connect(m_group, &QButtonGroup::idClicked, this, &NavigationBar::selected);
}

void NavigationBar::addDestination(const QString &icon, const QString &labelKey)
{
    auto *button = new NavigationButton(icon, labelKey, this);
    // The count before adding becomes the id, so ids run 0, 1, 2 in the order of the layout.
    m_group->addButton(button, m_group->buttons().size());
    layout()->addWidget(button);
}

void NavigationBar::setCurrent(int index)
{
    // An index without a button changes nothing.
    if (auto *b = m_group->button(index))
        b->setChecked(true);
}

int NavigationBar::current() const
{
    // The group gives -1 while no tab is checked.
    return m_group->checkedId();
}

NavigationButton *NavigationBar::button(int index) const
{
    // The cast holds because addDestination puts nothing but NavigationButtons into the group; an
    // unknown index gives null.
    return static_cast<NavigationButton *>(m_group->button(index));
}

} // namespace lumora

namespace lumora {

void NavigationButton::keyPressEvent(QKeyEvent *event)
{
    // Arrows move the focus along the bar; only Space or Enter opens a tab. (An exclusive
    // button group would otherwise click each button the focus reaches.)
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    default:
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // Children are listed in the order they were created, which is also their order on the bar.
    const auto buttons = parentWidget()->findChildren<NavigationButton *>(Qt::FindDirectChildrenOnly);
    const qsizetype next = buttons.indexOf(this) + step;
    // At either end the focus stays where it is; the key is still accepted below, so it doesn't
    // travel on to the parent.
    if (next >= 0 && next < buttons.size())
        buttons.at(next)->setFocus(Qt::TabFocusReason);
    event->accept();
}

void NavigationButton::focusInEvent(QFocusEvent *event)
{
    // The ring is for keyboard users; a click or the window's activation draws none.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason
                      || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    // The base handler also schedules the repaint that shows the ring.
    QAbstractButton::focusInEvent(event);
}

void NavigationButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace lumora
