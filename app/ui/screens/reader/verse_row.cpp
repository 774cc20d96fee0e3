/*
 * Draws one verse as a single painted widget and turns presses and keys into the signals tapped
 * and longPressed. Text and lead are laid out in redraw(), which runs at construction and when the
 * style, the ink, the note or the bookmark changes; selection, highlight and draft colour only
 * need a repaint. The lead is drawn over a gap that the verse's first line leaves free, so the
 * measured lead width, the indent and the painted positions must agree. A press starts a timer,
 * and whether that timer fires before the release decides between a long press and a tap.
 */
#include "verse_row.h"

#include "components/verse_text.h"
#include "models/draft.h"
#include "theme/theme.h"
#include "widgets/haptics.h"
#include "widgets/icons.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace lumora {

namespace {

constexpr int kBarWidth = 3;
constexpr int kPadX = 10;
constexpr int kPadY = 4;
constexpr int kLeadGap = 4;     // between the lead and the verse's first word
constexpr int kIconGap = 2;     // between the bookmark and the number
constexpr int kMinWidth = 100;
// Applied to the reader font's pixel size and rounded: a 19 px text gets a lead of 11 px, from
// 11.4.
constexpr double kLeadScale = 0.6;

} // namespace

// With a size of 20 and a scale of 1.25 the theme is asked for 16, which its own scaling brings
// back to 20. uiScale must not be zero.
QFont ReaderTextStyle::font() const
{
    // The theme's large body style with the reader's size.
    QFont f = Theme::instance().font(fontSize / uiScale);
    if (serif) {
        f.setFamilies({QStringLiteral("serif")});
        f.setStyleHint(QFont::Serif);
    }
    return f;
}

VerseRow::VerseRow(PreviewVerse verse, const ReaderTextStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_verse(std::move(verse))
{
    setObjectName(QStringLiteral("verse_%1").arg(m_verse.verse));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the policy carries this flag; without it a narrowed
    // row would keep the height of its size hint and cut off wrapped lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Must come before the accessible name, which reads the plain text that redraw() puts into
    // m_text.
    redraw(style);
    setAccessibleName(QString::number(m_verse.verse) + QLatin1Char(' ') + m_text.plainText());
}

QString VerseRow::plainText() const
{
    return m_lead.plainText() + QLatin1Char(' ') + m_text.plainText();
}

void VerseRow::setTextStyle(const ReaderTextStyle &style)
{
    // The same font and colours leave the text as it is laid out: a size change first arrives
    // with the old interface scale, which often gives the old font, and then with the new one.
    if (m_textInk == themeColor(Theme::Role::OnSurface).rgba()
        && qFuzzyCompare(style.lineHeight, m_style.lineHeight) && style.font() == m_font) {
        m_style = style;
        placeBookmark();
        return;
    }
    redraw(style);
}

// Three quarters of the font size, cut to whole pixels but at least 8: a size of 19 gives 14 (from
// 14.25), a size of 10 gives 8 rather than 7.
int VerseRow::iconSize() const
{
    return std::max(8, static_cast<int>(m_style.fontSize * 0.75));
}

// Both the first-line indent and the lead's painted position use this, which keeps them in step.
// At size 19 a bookmark takes 14 + 2 = 16 pixels.
int VerseRow::bookmarkRoom() const
{
    return m_bookmark ? iconSize() + kIconGap : 0;
}

void VerseRow::redraw(const ReaderTextStyle &style)
{
    // Stored first because iconSize() and so bookmarkRoom() read m_style further down.
    // setDraftMarks() passes m_style itself, in which case this assigns the member to itself and
    // changes nothing.
    m_style = style;
    m_font = style.font();
    QFont leadFont = m_font;
    // The floor of 1 keeps the call valid, as Qt refuses a pixel size of zero or less.
    leadFont.setPixelSize(std::max(1, qRound(m_font.pixelSize() * kLeadScale)));
    QList<TextRun> lead;
    TextRun number{QString::number(m_verse.verse), themeColor(Theme::Role::Primary)};
    number.weight = 600;
    lead.append(number);
    if (m_verse.hasCommentary)
        lead.append(TextRun{QStringLiteral("•"), themeColor(Theme::Role::Tertiary)});
    if (m_note)
        lead.append(TextRun{QStringLiteral(" \u270E"), themeColor(Theme::Role::Secondary)});
    m_lead.setText(lead, leadFont, themeColor(Theme::Role::Primary));
    m_leadWidth = m_lead.naturalWidth();

    // A new size or family reflows the text already styled; only new colours style it again.
    const QRgb ink = themeColor(Theme::Role::OnSurface).rgba();
    // On the first call m_textInk is still 0, which no opaque colour equals, so the text is set
    // before the shorter branch can rely on it.
    if (m_textInk == ink) {
        m_text.setFont(m_font);
    } else {
        m_text.setText(VerseText::runsFor(m_verse.text, {}), m_font, QColor::fromRgba(ink));
        m_textInk = ink;
    }
    m_text.setLineHeight(style.lineHeight);
    // Needs the lead width measured above. With a 16 pixel bookmark room and a lead 20 wide, the
    // first word starts 16 + 20 + 4 = 40 pixels in, and the later lines start at the padding.
    m_text.setFirstLineIndent(bookmarkRoom() + m_leadWidth + kLeadGap);
    placeBookmark();
    updateGeometry();
    update();
}

// Brings the icon in line with m_bookmark, m_style and m_font, so those must be set before the
// call. The label is made at the first bookmark and afterwards only hidden or shown again.
void VerseRow::placeBookmark()
{
    if (!m_bookmark) {
        if (m_bookmarkIcon)
            m_bookmarkIcon->hide();
        return;
    }
    if (!m_bookmarkIcon) {
        m_bookmarkIcon = new QLabel(this);
        m_bookmarkIcon->setObjectName(QStringLiteral("verse_bookmark"));
        // Lets a press on the icon reach the row, so that it taps or holds like a press on the
        // text.
        m_bookmarkIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const int size = iconSize();
    m_bookmarkIcon->setPixmap(
        Icons::pixmap(QStringLiteral("bookmark"), size, themeColor(Theme::Role::Tertiary)));
    // In the lead, centred on the first line.
    const int line = QFontMetrics(m_font).height();
    m_bookmarkIcon->setGeometry(kPadX, kPadY + std::max(0, (line - size) / 2), size, size);
    m_bookmarkIcon->show();
}

int VerseRow::heightForWidth(int width) const
{
    return m_text.heightForWidth(width - 2 * kPadX) + 2 * kPadY;
}

QSize VerseRow::sizeHint() const
{
    // The width the text was last broken for, so that asking costs no new layout; a row not
    // yet placed has a width of no meaning.
    const int laidOut = m_text.laidOutWidth();
    // Text last broken at 340 gives a hint of 360, both paddings added back. Otherwise the row's
    // own width counts if it was ever resized, and 360 if not.
    const int w = laidOut > 0 ? laidOut + 2 * kPadX : testAttribute(Qt::WA_Resized) ? width() : 360;
    return QSize(w, heightForWidth(w));
}

QSize VerseRow::minimumSizeHint() const
{
    // The height belongs to the hinted width, not to kMinWidth; the true height at a narrow width
    // comes from heightForWidth().
    return QSize(kMinWidth, sizeHint().height());
}

void VerseRow::setMarks(bool selected, bool highlighted)
{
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
    // Compared before the members are overwritten. Only the note and the bookmark change the
    // lead's width and with it the line breaks; a new colour alone needs no layout.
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
    // One background at most: selection wins over the arrival highlight, which wins over the draft
    // colour. A selected verse shows its draft colour again once deselected.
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
        // The 2 pixel pen is centred on its path, so an inset of 1 keeps the whole ring inside the
        // widget.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    }
    // The lead's top meets the top of the first line: the number stands high against it.
    m_lead.draw(&p, QPointF(kPadX + bookmarkRoom(), kPadY), RunsLayout::kUnwrapped);
    // The same text width as in heightForWidth(); a different one would break the lines
    // differently from the height the row was given.
    m_text.draw(&p, QPointF(kPadX, kPadY), width() - 2 * kPadX);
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

void VerseRow::mousePressEvent(QMouseEvent *event)
{
    // Cleared on each press, so a hold whose release never arrived cannot swallow the next tap.
    m_held = false;
    if (event->button() == Qt::LeftButton) {
        // Made at the first left press, so rows that are never pressed carry no timer.
        if (!m_hold) {
            m_hold = new QTimer(this);
            m_hold->setSingleShot(true);
            m_hold->setInterval(kLongPressMs);
            connect(m_hold, &QTimer::timeout, this, [this] {
                m_held = true;
                Haptics::light();
                emit longPressed(m_verse.verse);
            });
        }
        m_pressAt = event->position().toPoint();
        m_hold->start();
    }
    QWidget::mousePressEvent(event);
}

// Stops the timer only. m_held stays as it is, so a hold that has already fired still keeps its
// release from counting as a tap.
void VerseRow::cancelLongPress()
{
    if (m_hold)
        m_hold->stop();
}

void VerseRow::mouseMoveEvent(QMouseEvent *event)
{
    // A drag (a swipe, a scroll) is never a long press.
    if (m_hold && m_hold->isActive()
        && (event->position().toPoint() - m_pressAt).manhattanLength()
               > QApplication::startDragDistance())
        m_hold->stop();
    QWidget::mouseMoveEvent(event);
}

void VerseRow::contextMenuEvent(QContextMenuEvent *event)
{
    // The keyboard's menu key comes here too; Shift+F10 is handled with the other keys.
    event->accept();
    emit longPressed(m_verse.verse);
}

void VerseRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_hold)
        m_hold->stop();
    // The long press was already reported when the timer fired; the release ends here so that the
    // same press does not also emit tapped.
    if (m_held) {
        m_held = false;
        event->accept();
        return;
    }
    // Letting go outside the row is the way to call off a tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    Haptics::selection();
    emit tapped(m_verse.verse);
}

void VerseRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        Haptics::selection();
        emit tapped(m_verse.verse);
        return;
    }
    if (event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit longPressed(m_verse.verse);
        return;
    }
    // Keys not used here are left ignored by QWidget and so travel on to the parent.
    QWidget::keyPressEvent(event);
}

} // namespace lumora
