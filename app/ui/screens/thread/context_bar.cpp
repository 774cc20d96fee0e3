/*
 * Lays out a row of previous arrow, back button, optional extra control and next arrow, and paints
 * a rounded tint behind it. It keeps no state of its own: clicks go straight to the callbacks
 * given at construction, and a new label or busy state takes a new bar.
 */
#include "context_bar.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace lumora {

namespace {

// The key doubles as object name and as the text key for tooltip and accessible name. A busy bar
// gets disabled arrows.
QToolButton *arrow(const QString &icon, const QString &key, bool busy, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(icon, themeColor(Theme::Role::OnSurfaceVariant), 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(loc(key));
    button->setAccessibleName(loc(key));
    button->setEnabled(!busy);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The three callbacks are called without a test, so each must hold a function. busy affects the
// arrows only; the way back stays usable.
ContextBar::ContextBar(const QString &label, std::function<void()> back,
                       std::function<void()> prev, std::function<void()> next, QWidget *trailing,
                       bool busy, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("context_bar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto *before = arrow(QStringLiteral("chevron_left"), QStringLiteral("prev_verse"), busy, this);
    connect(before, &QToolButton::clicked, this, [prev] { prev(); });
    row->addWidget(before);
    auto *backButton = new QPushButton(this);
    backButton->setObjectName(QStringLiteral("back_to"));
    backButton->setProperty("variant", QStringLiteral("text"));
    backButton->setIcon(Icons::icon(QStringLiteral("undo"), themeColor(Theme::Role::Primary), 18));
    backButton->setAccessibleName(label);
    backButton->setToolTip(label);
    backButton->setCursor(Qt::PointingHandCursor);
    // Ignoring the width hint lets a long label shrink with the bar instead of forcing it wider;
    // the stretch of 1 below gives the button the remaining space.
    backButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // One line, cut at the end when the bar is narrow.
    backButton->setText(label);
    connect(backButton, &QPushButton::clicked, this, [back] { back(); });
    row->addWidget(backButton, 1);
    // May be null. Otherwise the bar becomes its parent and deletes it along with itself.
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    auto *after = arrow(QStringLiteral("chevron_right"), QStringLiteral("next_verse"), busy, this);
    connect(after, &QToolButton::clicked, this, [next] { next(); });
    row->addWidget(after);
}

void ContextBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(themeColor(Theme::Role::TertiaryContainer), 0.5));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace lumora
