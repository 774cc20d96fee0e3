/*
 * Shows one verse as a row that can be tapped or triggered from the keyboard, and reports both
 * through tapped(). The row's state has two outlets: redraw() turns the number, the marks and the
 * style into text runs and the bookmark icon, while paintEvent() draws the background and the
 * focus ring. The setters compare with the stored state first and do only the work a change needs.
 * Selection is not changed here on a tap; it comes back in through setMarks().
 */
#include "verse_row.h"

#include "chapter_page.h"
#include "haptics.h"
#include "icons.h"
#include "models/draft.h"
#include "theme/theme.h"
#include "verse_text.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace lumora {

namespace {

// In pixels. It fits inside the row's left margin of 10, so the bar does not run under the text.
constexpr int kBarWidth = 3;

} // namespace

VerseRow::VerseRow(PreviewVerse verse, const ReaderTextStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_verse(std::move(verse))
{
    setObjectName(QStringLiteral("verse_%1").arg(m_verse.verse));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    m_bookmarkIcon = new QLabel(this);
    m_bookmarkIcon->setObjectName(QStringLiteral("verse_bookmark"));
    m_bookmarkIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bookmarkIcon->setAlignment(Qt::AlignTop);
    // A hidden widget takes no room in the layout, so without a bookmark the text starts at the
    // left margin. redraw() sets the real visibility.
    m_bookmarkIcon->hide();
    layout->addWidget(m_bookmarkIcon, 0, Qt::AlignTop);
    m_text = new VerseText(this);
    // Taps on the text select the verse like taps beside it.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_text);
    // Laid out near its final width from the start: text laid out in a narrow default width
    // costs more than the rest of the row.
    if (parent)
        m_text->resize(qMax(200, parent->width() - 40), 20);
    // Needs both child widgets, so it runs after they are created.
    redraw(style);
    setAccessibleName(QString::number(m_verse.verse) + QLatin1Char(' ')
                      + VerseText::plain(m_verse.text));
}

void VerseRow::setTextStyle(const ReaderTextStyle &style)
{
    redraw(style);
}

void VerseRow::redraw(const ReaderTextStyle &style)
{
    // setDraftMarks() passes m_style itself here, so this can be a self-assignment, which leaves
    // the style as it was.
    m_style = style;
    m_font = style.font();
    const QFont &font = m_font;
    // The lead is put together in reading order. Verse 5 with commentary and a note gives "5",
    // "•", " ✎" and a closing space, shown as "5• ✎ " before the text.
    QList<TextRun> lead;
    TextRun number{QString::number(m_verse.verse), themeColor(Theme::Role::Primary)};
    number.weight = 600;
    lead.append(number);
    if (m_verse.hasCommentary)
        lead.append(TextRun{QStringLiteral("•"), themeColor(Theme::Role::Tertiary)});
    if (m_note)
        lead.append(TextRun{QStringLiteral(" \u270E"), themeColor(Theme::Role::Secondary)});
    lead.append(TextRun{QStringLiteral(" ")});
    // Three quarters of the text size, cut to a whole number and at least 8: size 18 gives 13, and
    // size 10 gives 7, raised to 8.
    const int iconSize = std::max(8, static_cast<int>(style.fontSize * 0.75));
    m_bookmarkIcon->setPixmap(Icons::pixmap(QStringLiteral("bookmark"), iconSize,
                                            themeColor(Theme::Role::Tertiary)));
    m_bookmarkIcon->setVisible(m_bookmark);
    m_text->setLineHeight(style.lineHeight);
    m_text->setVerse(m_verse.text, font, {}, lead);
}

void VerseRow::setMarks(bool selected, bool highlighted)
{
    // Unchanged marks cost no repaint, so the setter can be called freely on many rows.
    if (selected == m_selected && highlighted == m_highlighted)
        return;
    m_selected = selected;
    m_highlighted = highlighted;
    setProperty("selected", selected);
    update();
}

void VerseRow::setDraftMarks(int color, bool note, bool bookmark)
{
    if (color == m_color && note == m_note && bookmark == m_bookmark)
        return;
    // Worked out before the fields are overwritten, since it compares the old marks with the new.
    // The note and the bookmark change the text or the icon and need redraw(); the colour shows
    // only in the background, for which update() is enough.
    const bool lead = note != m_note || bookmark != m_bookmark;
    m_color = color;
    m_note = note;
    m_bookmark = bookmark;
    if (lead)
        redraw(m_style);
    update();
}

void VerseRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // One background at most, in order of precedence: selection, then the arrival highlight, then
    // the draft colour. A selected verse with a draft colour shows the selection, and its colour
    // returns once it is deselected.
    if (m_selected) {
        QColor c = themeColor(Theme::Role::PrimaryContainer);
        c.setAlphaF(0.55f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 8, 8);
    } else if (m_highlighted) {
        QColor c = themeColor(Theme::Role::TertiaryContainer);
        c.setAlphaF(0.45f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 8, 8);
        p.setBrush(themeColor(Theme::Role::Tertiary));
        p.drawRoundedRect(QRectF(0, 0, kBarWidth, r.height()), 1.5, 1.5);
    } else if (m_color >= 1) {
        const auto brightness = Theme::instance().isDark() ? DraftColors::Brightness::Dark
                                                           : DraftColors::Brightness::Light;
        QColor c = QColor::fromRgba(DraftColors::of(brightness, m_color));
        c.setAlphaF(0.75f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r, 8, 8);
    }
    if (hasFocus() && m_keyboardFocus) {
        p.setPen(QPen(themeColor(Theme::Role::Primary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 px wide and centred on its path, so the path is moved in by 1 px to keep
        // the whole stroke inside the row. The radius shrinks by the same 1 px, from 8 to 7.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    }
}

void VerseRow::focusInEvent(QFocusEvent *event)
{
    // The ring only for keyboard users; a click shows its own mark.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason
                      || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void VerseRow::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void VerseRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The row that took the press also gets the release when the pointer has left it. Checking the
    // position lets a user cancel a tap by sliding off before letting go.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Haptics::selection();
    emit tapped(m_verse.verse);
}

void VerseRow::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and the keypad's Enter act like a tap. Other keys go to the base class, which
    // lets them travel on to the parent, for example for scrolling.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        Haptics::selection();
        emit tapped(m_verse.verse);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lumora
