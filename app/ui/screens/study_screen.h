#pragma once

#include "models/bible_ref.h"
#include "models/book_catalog.h"
#include "models/commentary.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lumora {

class CommentaryView;
class StudyThread;
class TitleBar;
class VerseSwipe;

// Verse by verse over the whole Bible, each verse with its commentary. References followed
// from the commentary or from related verses make a trail that can be walked back, recorded
// as an unsaved reading thread. Closing hands the trail's first place back to the reader.
class StudyScreen : public QWidget
{
    Q_OBJECT
public:
    StudyScreen(BookCatalog catalog, ReaderPos start, std::optional<QString> query,
                QWidget *parent = nullptr);
    ~StudyScreen() override;

    // Shows the screen over the window; `closedAt` tells where the reader should be.
    static StudyScreen *open(QWidget *context, BookCatalog catalog, ReaderPos start,
                             std::optional<QString> query);

    // The place of a verse counted over the whole Bible from 0.
    static ReaderPos positionAt(const BookCatalog &catalog, int page);

    const ReaderPos &pos() const { return m_pos; }
    const QList<ReaderPos> &steps() const { return m_steps; }
    int currentStep() const { return m_current; }
    const std::shared_ptr<StudyThread> &thread() const { return m_thread; }
    int page() const { return m_page; }
    // Times the reading crossed into another chapter (each one a haptic tick).
    int chapterTicks() const { return m_ticks; }
    // "Geneza 1:3".
    QString labelOf(const ReaderPos &pos) const;
    // The page's commentary view, once its commentary is here.
    CommentaryView *commentaryView() const;
    // The chapter and commentary of the verse on screen have arrived (or failed).
    bool isSettled() const { return !m_chapterPending && !m_commentPending; }

    // A verse further on (positive) or back (negative), as a swipe does.
    void step(int delta);
    // Jumps to a verse of the whole Bible.
    void showPage(int page);
    // Follows references in order; each becomes a step of the trail.
    void follow(const QList<RefTarget> &refs);
    // The back action: the previous step, or closing at the first.
    void back();
    // Closes with the first step's place.
    void close();

    // The actions on the verse on screen.
    QCoro::Task<> related();
    QCoro::Task<> draft();
    QCoro::Task<> addToStudy();
    void openThread();
    QCoro::Task<> copy();
    // Actions on selected commentary text; blank text does nothing.
    void draftFromSelection(const QString &text);
    void studyFromSelection(const QString &text);

signals:
    void closedAt(const ReaderPos &pos);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followOne(const RefTarget &ref);
    void showPos();
    void buildPage();
    void redrawBars();
    void retranslate();
    QCoro::Task<> loadChapter(int generation);
    QCoro::Task<> loadCommentary(int generation);
    void showVerse();
    void showCommentary();
    QCoro::Task<> openRefs(QList<RefTarget> refs);
    QCoro::Task<std::optional<PreviewVerse>> currentVerse();
    RefTarget currentRef() const;
    QString chapterKey(const ReaderPos &pos) const;
    QString verseKey(const ReaderPos &pos) const;

    BookCatalog m_catalog;
    std::optional<QString> m_query;
    ReaderPos m_pos;
    QList<ReaderPos> m_steps;
    int m_current = 0;
    int m_page = 0;
    int m_ticks = 0;
    bool m_closed = false;
    std::shared_ptr<StudyThread> m_thread;

    // Answers kept while the screen lives, so stepping back and forth asks nothing again.
    QHash<QString, VersePreview> m_chapters;
    QHash<QString, CommentaryData> m_comments;
    int m_generation = 0;
    bool m_chapterPending = false;
    bool m_chapterFailed = false;
    bool m_commentPending = false;
    bool m_commentFailed = false;

    TitleBar *m_bar;
    QToolButton *m_close;
    QLabel *m_title;
    QList<std::pair<QToolButton *, QString>> m_actions;
    QWidget *m_trail;
    QPushButton *m_trailBack;
    QLabel *m_trailStep;
    QPushButton *m_trailThread;
    VerseSwipe *m_swipe;
    QScrollArea *m_scroll;
    QWidget *m_pageWidget = nullptr;
    QVBoxLayout *m_verseBox = nullptr;
    QVBoxLayout *m_commentBox = nullptr;
    QPointer<CommentaryView> m_commentaryView;
};

} // namespace lumora
