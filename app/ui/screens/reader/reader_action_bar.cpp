/*
 * Draws a rounded, shadowed strip of icon-over-label buttons and keeps their texts and icons
 * current. Each entry is stored with its label key and icon name, so a change of language, font,
 * width or theme can work out texts and icons again from the same list. The constructor and
 * addEntry run the same two refresh passes, so a new button is labelled as soon as it is added. A
 * click on an entry runs the action handed in with it, while the close button only emits a signal
 * and leaves the reaction to the owner.
 */
#include "reader_action_bar.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace lumora {

namespace {

constexpr int kRadius = 18;

// A label shrunk to fit its button on one line.
QString fitted(const QString &text, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

} // namespace

ReaderActionBar::ReaderActionBar(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ReaderActionBar"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(6, 4, 6, 4);
    m_layout->setSpacing(0);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("clear"));
    m_close->setIconSize(QSize(22, 22));
    m_layout->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, &ReaderActionBar::closeRequested);
    retranslate();
    repaintIcons();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ReaderActionBar::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &ReaderActionBar::repaintIcons);
}

QToolButton *ReaderActionBar::addEntry(const QString &labelKey, const QString &icon,
                                       std::function<void()> action)
{
    auto *button = new QToolButton(this);
    button->setObjectName(labelKey);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(22, 22));
    // Ignored drops the width hint, so a long translation cannot widen its own button and the
    // stretch alone shares out the width; the minimum below still holds.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    button->setMinimumWidth(46);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 4px 2px; border-radius: 12px; }"));
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    // Equal widths: every entry has the same stretch, the close button none.
    m_layout->insertWidget(m_layout->count() - 1, button, 1);
    m_entries.append({button, labelKey, icon});
    retranslate();
    repaintIcons();
    return button;
}

void ReaderActionBar::retranslate()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        const QString text = loc(entry.key);
        const QFont f = Theme::instance().font(12, QFont::Medium);
        entry.button->setFont(f);
        // The 4 pixels match the 2px side padding in the style sheet: a button 80 wide leaves 76
        // for its label. The uncut text goes to the tooltip and the accessible name.
        entry.button->setText(fitted(text, f, qMax(40, entry.button->width() - 4)));
        entry.button->setToolTip(text);
        entry.button->setAccessibleName(text);
    }
    m_close->setToolTip(loc(QStringLiteral("clear")));
    m_close->setAccessibleName(loc(QStringLiteral("clear")));
}

void ReaderActionBar::repaintIcons()
{
    const QColor c = themeColor(Theme::Role::OnSurface);
    for (const Entry &entry : std::as_const(m_entries))
        entry.button->setIcon(Icons::icon(entry.icon, c, 22));
    m_close->setIcon(Icons::icon(QStringLiteral("close"), themeColor(Theme::Role::OnSurfaceVariant), 22));
    update();
}

void ReaderActionBar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The fonts set in retranslate belong to the buttons, so they do not send this event to the
    // bar and the call does not loop.
    if (event->type() == QEvent::FontChange)
        retranslate();
}

void ReaderActionBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The labels were cut for the old widths, so they are cut again from the full texts.
    retranslate();
}

// The shadow effect follows the pixels painted here, so the rounded corners shape the shadow too.
void ReaderActionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(themeColor(Theme::Role::SurfaceContainerHigh));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace lumora
