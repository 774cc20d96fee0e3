/*
 * Draws each draft or thread entry of a list as a rounded card and turns mouse releases on it into
 * signals. Text is broken and chips are placed once in cardFor, which keeps the result in m_cards;
 * sizeHint takes the row height from it and paint draws the same lines, so the two must add up the
 * same fonts and gaps. The button rectangles are computed from the row rectangle by shared
 * helpers, which paint uses for the icons and editorEvent for hit testing. An index without an
 * entry gets an empty size, is not painted and ignores clicks.
 */
#include "draft_card_delegate.h"

#include "drafts_model.h"
#include "models/study_thread.h"
#include "models/theme_path.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QAbstractItemView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace lumora {

namespace {

// Cap on the card's width; in a wider row the card stays this wide and is centred.
constexpr int kMaxWidth = 760;
constexpr int kSide = 16;   // margin beside the card
constexpr int kGap = 5;     // half the space between cards
// Width of the colour strip down the card's left edge; the content starts kPad to the right of it.
constexpr int kBar = 5;
// Full padding beside and below the content, but only half of it above the header.
constexpr int kPad = 12;
constexpr int kHeader = 36;
constexpr int kButton = 32;
constexpr int kChipHeight = 24;
constexpr int kChipPad = 8;
// Added after each text block and the chips; cardFor takes the last one back so that kPad alone
// remains at the bottom.
constexpr int kBlockGap = 6;

QFont titleFont() { return Theme::instance().font(14, QFont::DemiBold); }
QFont dateFont() { return Theme::instance().font(12); }
QFont quoteFont()
{
    QFont f = Theme::instance().font(15);
    f.setItalic(true);
    return f;
}
QFont noteFont() { return Theme::instance().font(15, QFont::Medium); }
QFont chipFont() { return Theme::instance().font(12); }

// `text` broken into lines of `width`; the last line allowed ends in an ellipsis when the text
// goes on. `maxLines` 0: every line, the text's own line breaks kept.
QStringList breakLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font);
    QString flat = text;
    // With a line limit the text becomes a single paragraph, so the limit counts lines of the
    // whole text and not of one paragraph.
    if (maxLines > 0)
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const QString &paragraph : flat.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks inside a word only when the word alone is wider than the line, so a long unbroken
        // string cannot run out of the card.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool cut = false;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // The last allowed line takes all of the remaining text, not just what the layout put
            // on it; elidedText leaves it whole if it fits and otherwise ends it in an ellipsis.
            // With maxLines 4 this happens once three lines are stored.
            if (maxLines > 0 && lines.size() == maxLines - 1) {
                lines << fm.elidedText(paragraph.mid(line.textStart()), Qt::ElideRight, width);
                cut = true;
                break;
            }
            // Trimming drops the space left at a wrap point.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (cut)
            break;
        if (paragraph.isEmpty())
            lines << QString();
    }
    return lines;
}

QRect cardRect(const QRect &row)
{
    // A row 800 wide leaves 768 between the margins, is capped to 760, and the card starts 20 from
    // the row's left edge.
    const int width = qMin(row.width() - 2 * kSide, kMaxWidth);
    return QRect(row.x() + (row.width() - width) / 2, row.y() + kGap, width, row.height() - 2 * kGap);
}

int contentWidth(int rowWidth)
{
    // Must use the same width as cardRect, less the strip and the padding on both sides: a row 800
    // wide gives 760 - 5 - 24 = 731.
    return qMin(rowWidth - 2 * kSide, kMaxWidth) - kBar - 2 * kPad;
}

const DraftsEntry *entryOf(const QModelIndex &index)
{
    // The cast works only for an index that belongs directly to a DraftsModel; an index of another
    // model, such as a proxy, or an invalid one yields null, which callers must check.
    const auto *model = qobject_cast<const DraftsModel *>(index.model());
    return model ? model->entry(index.row()) : nullptr;
}

QString iconOf(const DraftsEntry &entry)
{
    if (!entry.draft)
        return QStringLiteral("alt_route");
    if (entry.draft->source.kind == QLatin1String("commentary"))
        return QStringLiteral("comment");
    if (entry.draft->source.kind == QLatin1String("doc"))
        return QStringLiteral("description");
    return QStringLiteral("menu_book");
}

QString titleOf(const DraftsEntry &entry)
{
    if (!entry.draft)
        return (entry.thread ? entry.thread->title() : QString()) + QStringLiteral(" · ") + entry.label;
    if (entry.draft->source.kind == QLatin1String("commentary"))
        return loc(QStringLiteral("draft_from_commentary"), {entry.draft->source.label});
    return entry.draft->source.label;
}

QString dateOf(const DraftsEntry &entry)
{
    // Day and abbreviated month in the interface language.
    return QLocale(Localization::instance().language()).toString(entry.time.toLocal().date(), QStringLiteral("d MMM"));
}

bool canOpen(const DraftsEntry &entry)
{
    // An entry that stands for a thread has no open button.
    return entry.draft != nullptr;
}

} // namespace

DraftCardDelegate::DraftCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString DraftCardDelegate::keyOf(const DraftsEntry &entry)
{
    // A draft's text is not part of the key, so its cached layout is replaced only when the uid,
    // the time or the width differs.
    if (entry.draft)
        return entry.draft->uid + QLatin1Char('@') + QString::number(entry.time.micros());
    // Thread entries are told apart by label, time and note as well, since several can share one
    // thread uid.
    return (entry.thread ? entry.thread->uid() : QString()) + QLatin1Char('#') + entry.label
           + QLatin1Char('@') + QString::number(entry.time.micros()) + QLatin1Char(':') + entry.note;
}

const DraftCardDelegate::Card &DraftCardDelegate::cardFor(const DraftsEntry &entry, int width) const
{
    // Inserts an empty card for a new key. One width is kept per key, so a resize rebuilds the
    // layout in place, and asking for two widths in turn would rebuild it each time.
    Card &card = m_cards[keyOf(entry)];
    if (card.width == width)
        return card;
    card = Card();
    card.width = width;
    // Height is summed from the top in the order paint draws: half padding, header, quote, note,
    // chips. A change to a block here needs the same change there.
    int height = kPad / 2 + kHeader;
    if (entry.draft) {
        const Draft &d = *entry.draft;
        if (!d.quote.isEmpty()) {
            // The quotation marks are added before breaking so that they count towards the width;
            // when the quote is cut, the ellipsis takes the place of the closing mark.
            card.quote = breakLines(QStringLiteral("„") + d.quote + QStringLiteral("”"), quoteFont(), width,
                                    d.isHighlightOnly() ? 2 : 4);
            height += card.quote.size() * QFontMetrics(quoteFont()).lineSpacing() + kBlockGap;
        }
        if (!d.note.isEmpty()) {
            // The limit 0 shows a draft's note in full, while a thread entry's note below stops at
            // four lines.
            card.note = breakLines(d.note, noteFont(), width, 0);
            height += card.note.size() * QFontMetrics(noteFont()).lineSpacing() + kBlockGap;
        }
        if (!d.themes.isEmpty()) {
            const QFontMetrics fm(chipFont());
            int x = 0, y = 0;
            for (const QString &theme : d.themes) {
                const QString text = QLatin1Char('#') + ThemePath::parts(theme).join(QStringLiteral(" \u203A "));
                // Clamped to the content width, so an overlong theme fills one row and its text is
                // elided.
                const int w = qMin(width, fm.horizontalAdvance(text) + 2 * kChipPad);
                // The test for x > 0 keeps a full-width chip from leaving an empty row above it.
                // With width 300 and chips of 120, 150 and 80, the second starts at 126 and ends
                // at 276; the third would start at 282 and pass 300, so it goes to x 0, y 28.
                if (x > 0 && x + w > width) {
                    x = 0;
                    y += kChipHeight + 4;
                }
                card.chips.append(QRect(x, y, w, kChipHeight));
                card.chipTexts.append(fm.elidedText(text, Qt::ElideRight, w - 2 * kChipPad));
                x += w + 6;
            }
            height += y + kChipHeight + kBlockGap;
        }
    } else {
        card.note = breakLines(entry.note, noteFont(), width, 4);
        height += card.note.size() * QFontMetrics(noteFont()).lineSpacing() + kBlockGap;
    }
    // Swaps the last block gap for the bottom padding and adds the space outside the card, which
    // cardRect takes off again. A thread note of two lines gives 42 + 2 line spacings + 6 + 16.
    card.height = height + kPad - kBlockGap + 2 * kGap;
    return card;
}

QSize DraftCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DraftsEntry *entry = entryOf(index);
    if (!entry)
        return {};
    // Cards are as wide as the list's viewport.
    int width = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    // Keeps at least 80 pixels for the content, so that a view not yet laid out does not ask for
    // text broken at zero or negative width.
    width = qMax(width, 2 * kSide + kBar + 2 * kPad + 80);
    return {width, cardFor(*entry, contentWidth(width)).height};
}

QRect DraftCardDelegate::openButtonRect(const QRect &rect, const DraftsEntry &entry) const
{
    if (!canOpen(entry))
        return {};
    const QRect card = cardRect(rect);
    // QRect::right() is the last pixel inside the card, hence the + 1; the button ends kPad / 2
    // from the card's edge and is centred in the header's height.
    return QRect(card.right() - kPad / 2 - kButton + 1, card.top() + kPad / 2 + (kHeader - kButton) / 2,
                 kButton, kButton);
}

QRect DraftCardDelegate::studyButtonRect(const QRect &rect, const DraftsEntry &entry) const
{
    if (!entry.draft)
        return {};
    const QRect card = cardRect(rect);
    const QRect open = openButtonRect(rect, entry);
    const int right = open.isNull() ? card.right() - kPad / 2 + 1 : open.left();
    return QRect(right - kButton, card.top() + kPad / 2 + (kHeader - kButton) / 2, kButton, kButton);
}

void DraftCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DraftsEntry *entry = entryOf(index);
    if (!entry)
        return;
    const QRect card = cardRect(option.rect);
    const Card &layout = cardFor(*entry, contentWidth(option.rect.width()));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    const bool hover = option.state & QStyle::State_MouseOver;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), 12, 12);
    p->fillPath(shape, themeColor(hover ? Theme::Role::SurfaceContainerHigh : Theme::Role::SurfaceContainerLow));
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(themeColor(Theme::Role::Primary), 2));
        p->drawPath(shape);
    }
    // The bar: the highlight colour, or the neutral outline.
    QColor bar = themeColor(Theme::Role::OutlineVariant);
    if (entry->draft && entry->draft->color >= 1)
        bar = QColor::fromRgba(DraftColors::of(Theme::instance().isDark() ? DraftColors::Brightness::Dark
                                                                          : DraftColors::Brightness::Light,
                                               entry->draft->color));
    p->save();
    // Clipping to the card's shape rounds the strip's left corners; the inner save and restore
    // drop the clip before the content is drawn.
    p->setClipPath(shape);
    p->fillRect(QRect(card.left(), card.top(), kBar, card.height()), bar);
    p->restore();

    const int left = card.left() + kBar + kPad;
    const int width = contentWidth(option.rect.width());
    int y = card.top() + kPad / 2;

    // Header: kind icon, place, date, open button.
    const QColor onSurface = themeColor(Theme::Role::OnSurface);
    const QColor muted = themeColor(Theme::Role::OnSurfaceVariant);
    p->drawPixmap(QPoint(left, y + (kHeader - 18) / 2), Icons::pixmap(iconOf(*entry), 18, themeColor(Theme::Role::Primary)));
    int textLeft = left + 18 + 8;
    // The header is filled from the right: each button and then the date moves this edge left, and
    // the title gets what is left.
    int textRight = left + width;
    const QRect open = openButtonRect(option.rect, *entry);
    if (!open.isNull()) {
        textRight = open.left() - 4;
        p->drawPixmap(open.topLeft() + QPoint((kButton - 20) / 2, (kButton - 20) / 2),
                      Icons::pixmap(QStringLiteral("open_in_new"), 20, muted));
    }
    if (const QRect study = studyButtonRect(option.rect, *entry); !study.isNull()) {
        textRight = study.left() - 4;
        p->drawPixmap(study.topLeft() + QPoint((kButton - 20) / 2, (kButton - 20) / 2),
                      Icons::pixmap(QStringLiteral("library_add"), 20, muted));
    }
    if (entry->draft) {
        const QString date = dateOf(*entry);
        p->setFont(dateFont());
        const int dw = QFontMetrics(dateFont()).horizontalAdvance(date);
        p->setPen(muted);
        p->drawText(QRect(textRight - dw, y, dw, kHeader), Qt::AlignVCenter | Qt::AlignRight, date);
        textRight -= dw + 10;
    }
    p->setFont(titleFont());
    p->setPen(onSurface);
    // On a narrow card the edges can cross, so the title's width is held at zero or more.
    p->drawText(QRect(textLeft, y, qMax(0, textRight - textLeft), kHeader), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(titleFont()).elidedText(titleOf(*entry), Qt::ElideRight, qMax(0, textRight - textLeft)));
    y += kHeader;

    // Moves y on by the same line spacing and gap that cardFor counted; an empty list takes no
    // space.
    auto drawLines = [&](const QStringList &lines, const QFont &font, const QColor &color) {
        if (lines.isEmpty())
            return;
        p->setFont(font);
        p->setPen(color);
        const QFontMetrics fm(font);
        for (const QString &line : lines) {
            p->drawText(QPoint(left, y + fm.ascent()), line);
            y += fm.lineSpacing();
        }
        y += kBlockGap;
    };
    drawLines(layout.quote, quoteFont(), muted);
    drawLines(layout.note, noteFont(), onSurface);
    if (!layout.chips.isEmpty()) {
        p->setFont(chipFont());
        for (int i = 0; i < layout.chips.size(); ++i) {
            // The chips were placed relative to the content's corner, so they only need shifting
            // to the row's current position.
            const QRect chip = layout.chips[i].translated(left, y);
            QPainterPath pill;
            pill.addRoundedRect(QRectF(chip), kChipHeight / 2.0, kChipHeight / 2.0);
            p->fillPath(pill, themeColor(Theme::Role::SecondaryContainer));
            p->setPen(themeColor(Theme::Role::OnSecondaryContainer));
            p->drawText(chip, Qt::AlignCenter, layout.chipTexts[i]);
        }
    }
    p->restore();
}

bool DraftCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // A second click of a double click lands here too: the card opens once.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const DraftsEntry *entry = entryOf(index);
    // Releases in the margins or the gap between cards are left to the base handling, as are other
    // mouse buttons.
    if (mouse->button() != Qt::LeftButton || !entry || !cardRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    // The buttons lie inside the card, so they are tested before the card itself. A null button
    // rectangle contains no point, so a thread entry falls through all three cases: its click is
    // consumed without a signal.
    if (openButtonRect(option.rect, *entry).contains(mouse->position().toPoint()))
        emit openRequested(index);
    else if (studyButtonRect(option.rect, *entry).contains(mouse->position().toPoint()))
        emit addToStudyRequested(index);
    else if (entry->draft)
        emit editRequested(index);
    return true;
}

} // namespace lumora
