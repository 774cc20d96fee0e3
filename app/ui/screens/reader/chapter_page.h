#pragma once

#include "models/verse_preview.h"
#include "verse_row.h"

#include <QCoro/QCoroTask>

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace lumora {

// One chapter of the reader: its text asked of the Bible client, a row per verse, and the
// marks the reader screen gives it (selection, highlight, scroll target).
class ChapterPage : public QWidget
{
    Q_OBJECT
public:
    // Room below the last verse for the floating action bar.
    static constexpr int kBottomSpace = 120;
    static constexpr int kScrollMs = 250;

    ChapterPage(QString book, int chapter, QString label, QWidget *parent = nullptr);

    const QString &book() const { return m_book; }
    int chapter() const { return m_chapter; }
    const QString &label() const { return m_label; }
    // "GEN.1": a page keeps its identity and state while it stays in the page list.
    QString key() const;

    // Asks for the chapter's text (again after a failure).
    void load();
    // The text has arrived and every verse has its row.
    bool isLoaded() const { return m_answer.has_value() && m_built == m_answer->verses.size(); }
    bool hasFailed() const { return m_failed; }
    const std::optional<VersePreview> &answer() const { return m_answer; }

    void setTextStyle(const ReaderTextStyle &style);
    void setSelection(const QSet<int> &verses);
    void setHighlight(int verse);
    // Scrolls the verse into view once after drawing; 0 for none.
    void setScrollTarget(int verse);
    int scrollTarget() const { return m_scrollTarget; }

    QWidget *rowOf(int verse) const;
    // Highlight colours, note marks and bookmarks from the draft store, asked again on each
    // change of the store.
    void refreshDraftMarks();
    // A swipe took the press over: no row turns it into a long press.
    void cancelLongPress();
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void verseTapped(int verse);
    void verseLongPressed(int verse);
    // The scroll to the target verse has ended.
    void scrolledToTarget(int verse);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> fetch();
    void showText();
    void addRows(bool sliced);
    void addRow(const PreviewVerse &verse, const QSet<int> &bookmarked, int width);
    int likelyRowWidth() const;
    QSet<int> bookmarkedVerses() const;
    void markRow(VerseRow *row, const QSet<int> &bookmarked) const;
    void showHeaderBookmark(const QSet<int> &bookmarked);
    void showFailure();
    void restyle();
    void scrollToTarget();

    QString m_book;
    int m_chapter;
    QString m_label;
    ReaderTextStyle m_style;
    QSet<int> m_selection;
    int m_highlight = 0;
    int m_scrollTarget = 0;
    int m_scrolledTo = 0;
    bool m_failed = false;
    bool m_fetching = false;
    std::optional<VersePreview> m_answer;
    QHash<int, VerseRow *> m_rows;
    qsizetype m_built = 0; // verses of the answer that have their row

    QStackedWidget *m_stack;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_headerBookmark = nullptr;
    QVariantAnimation *m_scrollAnimation = nullptr;
};

} // namespace lumora
