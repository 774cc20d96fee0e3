/*
 * Shows a title bar above a centred icon, heading and explanation for a tab. The constructor
 * builds the widgets empty, then retranslate fills the texts and repaintIcon the glyph, and the
 * same two methods run again when the language or theme changes. The icon is drawn lazily: while
 * the view is hidden it is only marked stale, and showEvent catches up.
 */
#include "placeholder_view.h"

#include "icons.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "title_bar.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lumora {

PlaceholderView::PlaceholderView(QString titleKey, QString icon, QString bodyKey, QWidget *leading,
                                 QWidget *parent)
    : QWidget(parent)
    , m_titleKey(std::move(titleKey))
    , m_iconName(std::move(icon))
    , m_bodyKey(std::move(bodyKey))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new TitleBar(this);
    // The leading widget is optional; without one the bar is left as built.
    if (leading)
        m_bar->setLeading(leading);
    layout->addWidget(m_bar);

    auto *center = new QVBoxLayout;
    center->setContentsMargins(32, 32, 32, 32);
    center->setSpacing(12);
    // One part of the spare height goes above and two below, so 300 left over puts the content 100
    // from the top and 200 from the bottom.
    center->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    center->addWidget(m_icon);
    m_heading = new QLabel(this);
    m_heading->setProperty("role", QStringLiteral("headline"));
    m_heading->setAlignment(Qt::AlignCenter);
    center->addWidget(m_heading);
    m_body = new QLabel(this);
    m_body->setProperty("role", QStringLiteral("body"));
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setWordWrap(true);
    // A wrapped label needs a fixed width to report its height; the side stretches centre it.
    m_body->setFixedWidth(440);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_body);
    row->addStretch(1);
    center->addLayout(row);
    center->addStretch(2);
    layout->addLayout(center, 1);

    // Both need the labels created above. The view is not visible yet, so repaintIcon merely
    // leaves the icon marked as stale.
    retranslate();
    repaintIcon();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &PlaceholderView::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &PlaceholderView::repaintIcon);
}

void PlaceholderView::retranslate()
{
    m_bar->setTitle(loc(m_titleKey));
    // The heading is the same for every placeholder; title and body come from the keys given to
    // the constructor.
    m_heading->setText(loc(QStringLiteral("soon_title")));
    m_body->setText(loc(m_bodyKey));
}

void PlaceholderView::repaintIcon()
{
    // Drawn when first shown: the large glyph costs start-up time for tabs nobody opened yet.
    if (!isVisible()) {
        m_iconStale = true;
        return;
    }
    m_iconStale = false;
    m_icon->setPixmap(Icons::pixmap(m_iconName, 72, themeColor(Theme::Role::Primary)));
}

void PlaceholderView::showEvent(QShowEvent *event)
{
    // Qt already counts the widget as visible here, so repaintIcon really draws. Several theme
    // changes while hidden cost one drawing.
    if (m_iconStale)
        repaintIcon();
    QWidget::showEvent(event);
}

} // namespace lumora
