/*
 * Builds a card for a passage and paints its frame. The constructor stacks the optional title and
 * the verse texts in one column, and verseFont() and verseColor() give those texts their look.
 * paintEvent() then fills the rounded background and the accent bar beneath the child widgets.
 */
#include "verse_card.h"

#include "theme/theme.h"
#include "verse_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumora {

QFont VerseCard::verseFont(std::optional<double> fontSize)
{
    QFont f = Theme::instance().font(fontSize.value_or(16));
    f.setItalic(true);
    return f;
}

QColor VerseCard::verseColor()
{
    return mixColors(themeColor(Theme::Role::OnSurface), themeColor(Theme::Role::Primary), 0.65);
}

VerseCard::VerseCard(const VersePreview &preview, const std::optional<QString> &title,
                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // The extra 3 on the left keeps the text 14 px clear of the accent bar that paintEvent() draws
    // over the first 3 px.
    layout->setContentsMargins(14 + 3, 12, 14, 12);
    layout->setSpacing(6);
    if (title) {
        auto *label = new QLabel(*title, this);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: %2px;")
                                 .arg(themeColor(Theme::Role::Primary).name())
                                 .arg(qRound(Theme::instance().scaled(15))));
        layout->addWidget(label);
    }
    auto makeText = [this](const PreviewVerse &v) {
        auto *text = new VerseText(this);
        text->setBaseColor(verseColor());
        text->setLineHeight(1.55);
        text->setVerse(v.text, verseFont());
        return text;
    };
    // A lone verse goes straight into the column without a number. Several verses, or none, take
    // the grid, where column 0 holds the numbers at least 26 px wide and column 1 the texts.
    if (preview.verses.size() == 1) {
        layout->addWidget(makeText(preview.verses.first()));
    } else {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(6);
        grid->setColumnMinimumWidth(0, 26);
        int row = 0;
        for (const PreviewVerse &v : preview.verses) {
            auto *number = new QLabel(QString::number(v.verse), this);
            number->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: %2px;")
                                      .arg(themeColor(Theme::Role::Primary).name())
                                      .arg(qRound(Theme::instance().scaled(12))));
            number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(number, row, 0, Qt::AlignTop);
            grid->addWidget(makeText(v), row, 1);
            ++row;
        }
        // The texts take all the spare width, so the number column stays narrow.
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
    }
}

void VerseCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    QColor fill = themeColor(Theme::Role::PrimaryContainer);
    fill.setAlphaF(0.22f);
    p.fillPath(path, fill);
    // The clip comes before the bar, so the bar follows the rounded corners on the left instead of
    // sticking out as a square edge.
    p.setClipPath(path);
    p.fillRect(QRect(0, 0, 3, height()), themeColor(Theme::Role::Primary));
}

} // namespace lumora
