#pragma once

#include "chapter_page.h"
#include "models/verse_preview.h"

#include <QWidget>

class QLabel;

namespace lumora {

class VerseText;

// One verse of a chapter page: its number and commentary dot before the text, and the
// background of its state (selected, just arrived at). A tap toggles its selection.
class VerseRow : public QWidget
{
    Q_OBJECT
public:
    VerseRow(PreviewVerse verse, const ReaderTextStyle &style, QWidget *parent = nullptr);

    int verse() const { return m_verse.verse; }
    VerseText *text() const { return m_text; }
    void setTextStyle(const ReaderTextStyle &style);
    // The font and line height the text is drawn with.
    const QFont &textFont() const { return m_font; }
    double lineHeight() const { return m_style.lineHeight; }
    void setMarks(bool selected, bool highlighted);
    // What the user's drafts say about the verse: highlight colour index (0 for none), a
    // written note, a bookmark.
    void setDraftMarks(int color, bool note, bool bookmark);
    int draftColor() const { return m_color; }
    bool hasNoteMark() const { return m_note; }
    bool hasBookmarkMark() const { return m_bookmark; }
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }

signals:
    void tapped(int verse);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void redraw(const ReaderTextStyle &style);

    PreviewVerse m_verse;
    ReaderTextStyle m_style;
    QFont m_font;
    VerseText *m_text;
    QLabel *m_bookmarkIcon;
    int m_color = 0;
    bool m_note = false;
    bool m_bookmark = false;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_keyboardFocus = false;
};

} // namespace lumora
