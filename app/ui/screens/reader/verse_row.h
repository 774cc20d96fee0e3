#pragma once

#include "models/verse_preview.h"
#include "widgets/runs_layout.h"

#include <QFont>
#include <QWidget>

class QLabel;
class QTimer;

namespace lumora {

// The reader's text settings as the verse rows draw them.
struct ReaderTextStyle
{
    double fontSize = 19.0;
    double lineHeight = 1.55;
    bool serif = true;
    double uiScale = 1.0;

    // The reader font: the chosen size divided by the interface scale, which the global text
    // scale multiplies back, so the text has exactly the chosen size.
    QFont font() const;
    bool operator==(const ReaderTextStyle &other) const = default;
};

// One verse of a chapter page: its number and commentary dot before the text, and the
// background of its state (selected, just arrived at). A tap toggles its selection.
// It draws its text itself, without child widgets: a chapter has up to 176 of these.
class VerseRow : public QWidget
{
    Q_OBJECT
public:
    VerseRow(PreviewVerse verse, const ReaderTextStyle &style, QWidget *parent = nullptr);

    int verse() const { return m_verse.verse; }
    // The lead and the verse as drawn, without tags.
    QString plainText() const;
    void setTextStyle(const ReaderTextStyle &style);
    // The font and line height the text is drawn with.
    const QFont &textFont() const { return m_font; }
    double lineHeight() const { return m_style.lineHeight; }
    void setMarks(bool selected, bool highlighted);
    // The press under way is not held: another view took it over (a swipe).
    void cancelLongPress();
    // What the user's drafts say about the verse: highlight colour index (0 for none), a
    // written note, a bookmark.
    void setDraftMarks(int color, bool note, bool bookmark);
    int draftColor() const { return m_color; }
    bool hasNoteMark() const { return m_note; }
    bool hasBookmarkMark() const { return m_bookmark; }
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Holding a press this long is a long press, not a tap.
    static constexpr int kLongPressMs = 500;

signals:
    void tapped(int verse);
    // A long press, the context-menu key, Shift+F10 or a right click.
    void longPressed(int verse);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void redraw(const ReaderTextStyle &style);
    int iconSize() const;
    // Room the bookmark takes before the lead, nothing without one.
    int bookmarkRoom() const;
    void placeBookmark();

    PreviewVerse m_verse;
    ReaderTextStyle m_style;
    QFont m_font;
    RunsLayout m_lead; // number, commentary dot, note mark: small and set high
    RunsLayout m_text; // the verse, its first line after the lead
    qreal m_leadWidth = 0;
    QRgb m_textInk = 0; // the colour the text was styled with; 0 before the first styling
    QLabel *m_bookmarkIcon = nullptr; // made for the few verses that carry a bookmark
    int m_color = 0;
    bool m_note = false;
    bool m_bookmark = false;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_keyboardFocus = false;
    QTimer *m_hold = nullptr;
    QPoint m_pressAt;
    bool m_held = false; // the press became a long press: its release is no tap
};

} // namespace lumora
