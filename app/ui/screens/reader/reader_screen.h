#pragma once

#include "models/bible_ref.h"
#include "models/book_catalog.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace lumora {

class ChapterPage;
class ChapterPager;
class LibrarySwitch;
class ReaderActionBar;
class TitleBar;

// The Bible half of the Read tab: one chapter per page across the whole Bible, the title with
// the navigator, the question that led here, verse selection with its floating actions, and
// the requests of other screens to show a place.
class ReaderScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ReaderScreen(QWidget *parent = nullptr);
    ~ReaderScreen() override;

    // "Geneza 1:3", "Geneza 1:3–5" for consecutive verses, "Geneza 1:3,5" otherwise.
    static QString selectionLabel(const QString &chapterLabel, QList<int> verses);

    bool isLoaded() const { return m_catalog.has_value(); }
    const std::optional<QString> &errorKey() const { return m_errorKey; }
    const std::optional<BookCatalog> &catalog() const { return m_catalog; }
    QList<int> selection() const;
    const std::optional<ReaderPos> &scrollTarget() const { return m_scrollTarget; }
    const std::optional<ReaderPos> &highlight() const { return m_highlight; }
    ChapterPager *pager() const { return m_pager; }
    ChapterPage *currentPage() const;
    ReaderActionBar *actionBar() const { return m_actionBar; }
    // The selected verse records of the current chapter, sorted by verse number.
    QList<PreviewVerse> selectedVerses() const;

    // Moves to a place: selection emptied, scrolled to its verse, marked when `scroll`.
    void goTo(const ReaderPos &pos, bool scroll, bool keepFollow = false);
    // Opens the navigator and goes where it says.
    QCoro::Task<> openNavigator();
    void toggleVerse(int verse);
    void clearSelection();
    // The verse-by-verse study screen over the reader at a verse of this chapter; back here at
    // the place it closes on.
    void openStudy(int verse);
    void openBookmarks();
    void openHistory();
    void openTextSettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    void handleRequest();
    void onPageChanged(int index);
    QWidget *makePage(int index);
    void applyPageState();
    void redraw();
    void retranslate();
    void placeActionBar();
    void paintTitleIcons();
    QCoro::Task<> colorSelection(QString book, int chapter, QString label, QList<PreviewVerse> verses);
    void moveFollowedBookmark(const ReaderPos &pos);
    QString positionLabel(const ReaderPos &pos) const;
    QString currentChapterLabel() const;
    RefTarget firstSelectedRef() const;

    std::optional<BookCatalog> m_catalog;
    std::optional<QString> m_errorKey;
    std::optional<ReaderPos> m_scrollTarget;
    std::optional<ReaderPos> m_highlight;
    QSet<int> m_selection;
    bool m_jumping = false;

    TitleBar *m_bar;
    LibrarySwitch *m_switch;
    QPushButton *m_title;
    QStackedWidget *m_body;
    QLabel *m_error;
    QPushButton *m_retry;
    QWidget *m_content;
    QWidget *m_chip;
    QLabel *m_chipText;
    ChapterPager *m_pager;
    ReaderActionBar *m_actionBar;
    QToolButton *m_bookmarksButton;
    QToolButton *m_textButton;
    QToolButton *m_historyButton;
};

} // namespace lumora
