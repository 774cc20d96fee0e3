/*
 * Builds tappable rows from labels laid out inside a button, and restyles them later without
 * rebuilding them. listRow creates the children and their spacing, then leaves everything that
 * depends on the selected state to setListRowSelected. The two share no pointers: they meet
 * through object names on the labels and a dynamic property on the row, so a label renamed in one
 * place would silently stop being updated.
 */
#include "list_row.h"

#include "elided_label.h"
#include "icons.h"
#include "layout_button.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumora {

QPushButton *listRow(const QString &name, const QString &icon, const QString &title,
                     const QString &subtitle, bool selected, const QString &trailingIcon,
                     QWidget *parent)
{
    auto *row = new LayoutButton(parent);
    row->setObjectName(name);
    // The button itself has no text, so a screen reader needs the labels joined here: "Network"
    // with "Connected" is announced as "Network, Connected".
    row->setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    row->setCursor(Qt::PointingHandCursor);
    // Kept on the row so that setListRowSelected can draw the icon again in another colour without
    // being told its name.
    row->setProperty("leadIcon", icon);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    // Without an icon there is no label at all, so the title starts at the left margin.
    if (!icon.isEmpty()) {
        auto *lead = new QLabel(row);
        lead->setObjectName(QStringLiteral("row_icon"));
        lead->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(lead, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("row_title"));
    // Stops Qt from detecting markup in a title and rendering it as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *sub = new ElidedLabel(subtitle, 2, row);
        sub->setObjectName(QStringLiteral("row_subtitle"));
        sub->setFont(Theme::instance().font(12));
        sub->setColor(themeColor(Theme::Role::OnSurfaceVariant));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    auto *trail = new QLabel(row);
    trail->setObjectName(QStringLiteral("row_mark"));
    trail->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The space stays reserved when there is no mark, so the texts keep their width as a mark
    // comes and goes.
    trail->setFixedSize(22, 22);
    layout->addWidget(trail, 0, Qt::AlignVCenter);
    // Has to follow the creation of the labels, since it looks them up by name.
    setListRowSelected(row, selected, trailingIcon);
    return row;
}

void setListRowSelected(QPushButton *row, bool selected, const QString &trailingIcon)
{
    row->setProperty("selected", selected);
    // A selected row uses one colour for rest and hover, so the pointer changes nothing on it; an
    // unselected row is see-through until hovered.
    row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px;"
                                      " text-align: left; padding: 0; min-height: 40px; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(selected ? themeColor(Theme::Role::SecondaryContainer).name()
                                         : QStringLiteral("transparent"),
                                selected ? themeColor(Theme::Role::SecondaryContainer).name()
                                         : themeColor(Theme::Role::SurfaceContainerHigh).name()));
    if (auto *lead = row->findChild<QLabel *>(QStringLiteral("row_icon")))
        lead->setPixmap(Icons::pixmap(row->property("leadIcon").toString(), 22,
                                      selected ? themeColor(Theme::Role::OnSecondaryContainer)
                                               : themeColor(Theme::Role::OnSurfaceVariant)));
    if (auto *title = row->findChild<QLabel *>(QStringLiteral("row_title"))) {
        title->setFont(Theme::instance().font(15, selected ? QFont::DemiBold : QFont::Normal));
        title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(themeColor(selected ? Theme::Role::OnSecondaryContainer
                                                          : Theme::Role::OnSurface)
                                          .name()));
    }
    if (auto *trail = row->findChild<QLabel *>(QStringLiteral("row_mark"))) {
        if (trailingIcon.isEmpty())
            trail->clear();
        else
            trail->setPixmap(Icons::pixmap(trailingIcon, 22,
                                           selected ? themeColor(Theme::Role::Primary)
                                                    : themeColor(Theme::Role::OnSurfaceVariant)));
    }
}

} // namespace lumora
