/*
 * Shows the Bible one chapter at a time and keeps the pager, the stored position, the verse
 * selection and the followed bookmark in step. load fetches the catalog and then gives the pager
 * its pages; handlers that need the catalog return early until it is there. Code moves the reader
 * through goTo, while paging by the user arrives in onPageChanged. Both store the position in
 * ReaderController before applyPageState hands selection, highlight and scroll target to the
 * existing pages, since that method compares pages with the stored position. redraw then refreshes
 * the title, the query chip and the action bar.
 */
#include "reader_screen.h"

#include "chapter_page.h"
#include "chapter_pager.h"
#include "components/bible_navigator.h"
#include "components/library_switch.h"
#include "components/reader_actions.h"
#include "components/study_picker.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "reader_action_bar.h"
#include "reader_sheets.h"
#include "screens/study_screen.h"
#include "services/bible_api.h"
#include "services/draft_store.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// The values are the page indexes of m_body, so the constructor has to add the loading, failed and
// content widgets in this order.
enum Face { Loading, Failed, Content };

constexpr int kBarMargin = 10;

// A one-line label that ends in an ellipsis when its text does not fit.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The whole text is kept apart because QLabel's own text is overwritten with the shortened
    // form. Each refit starts from m_full again, so a wider label gets its words back.
    void setFullText(const QString &text)
    {
        m_full = text;
        setAccessibleName(text);
        refit();
    }
    const QString &fullText() const { return m_full; }
    // QLabel would ask for the width of the text it shows, and the layout could then never squeeze
    // it enough for the ellipsis to appear. 40 pixels is the new lower limit.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()))); }

    QString m_full;
};

ReaderController &reader()
{
    return ReaderController::instance();
}

ReaderTextStyle currentStyle()
{
    const ReaderController &c = reader();
    return ReaderTextStyle{c.fontSize(), c.lineHeight(), c.serif(), c.uiScale()};
}

} // namespace

ReaderScreen::ReaderScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReaderScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new TitleBar(this);
    m_title = new QPushButton(m_bar);
    m_title->setObjectName(QStringLiteral("reader_chapter"));
    m_title->setProperty("variant", QStringLiteral("tonal"));
    m_title->hide();
    connect(m_title, &QPushButton::clicked, this,
            [this] { fireAndForget(openNavigator(), "ReaderScreen"); });
    // Inserted at the front in turn: the switch first, then the chapter button.
    m_bar->setLeading(m_title);
    m_switch = new LibrarySwitch;
    m_bar->setLeading(m_switch);
    // Icons, tooltips and accessible names are not set here: they depend on theme and language, so
    // retranslate and paintTitleIcons fill them in.
    auto titleAction = [this](const QString &name, auto slot) {
        auto *button = new QToolButton(m_bar);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, slot);
        m_bar->addAction(button);
        return button;
    };
    m_bookmarksButton = titleAction(QStringLiteral("reader_bookmarks"), [this] { openBookmarks(); });
    m_textButton = titleAction(QStringLiteral("reader_text"), [this] { openTextSettings(); });
    m_historyButton = titleAction(QStringLiteral("reader_history"), [this] { openHistory(); });
    layout->addWidget(m_bar);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    auto *failed = new QWidget(m_body);
    auto *failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch(1);
    m_error = new QLabel(failed);
    m_error->setObjectName(QStringLiteral("reader_error"));
    m_error->setProperty("role", QStringLiteral("body"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    failedLayout->addWidget(m_error);
    m_retry = new QPushButton(failed);
    m_retry->setObjectName(QStringLiteral("retry"));
    failedLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedLayout->addStretch(2);
    connect(m_retry, &QPushButton::clicked, this, [this] { fireAndForget(load(), "ReaderScreen"); });
    m_body->addWidget(failed);

    m_content = new QWidget(m_body);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    // The question whose answers led here.
    m_chip = new QFrame(m_content);
    m_chip->setObjectName(QStringLiteral("active_query"));
    m_chip->setAttribute(Qt::WA_StyledBackground);
    auto *chipLayout = new QHBoxLayout(m_chip);
    chipLayout->setContentsMargins(12, 2, 4, 2);
    chipLayout->setSpacing(6);
    auto *chipIcon = new QLabel(m_chip);
    chipIcon->setObjectName(QStringLiteral("active_query_icon"));
    chipLayout->addWidget(chipIcon);
    m_chipText = new ElidedLabel(m_chip);
    m_chipText->setObjectName(QStringLiteral("active_query_text"));
    chipLayout->addWidget(m_chipText, 1);
    auto *chipClear = new QToolButton(m_chip);
    chipClear->setObjectName(QStringLiteral("active_query_clear"));
    chipClear->setIconSize(QSize(18, 18));
    chipLayout->addWidget(chipClear);
    connect(chipClear, &QToolButton::clicked, this, [this] {
        // The question is done with; the controller does not notify for this.
        reader().clearQuery();
        redraw();
    });
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(12, 8, 12, 4);
    chipRow->addWidget(m_chip);
    contentLayout->addLayout(chipRow);

    m_pager = new ChapterPager(m_content);
    m_pager->setFocusPolicy(Qt::StrongFocus);
    contentLayout->addWidget(m_pager, 1);
    connect(m_pager, &ChapterPager::pageChanged, this, &ReaderScreen::onPageChanged);
    // The finger or mouse is still down when a drag begins, so a pending long press would
    // otherwise go off in the middle of it and open the study screen.
    connect(m_pager, &ChapterPager::dragStarted, this, [this] {
        for (QWidget *widget : m_pager->pages())
            if (auto *page = qobject_cast<ChapterPage *>(widget))
                page->cancelLongPress();
    });

    // A child of m_content that is not in its layout, so it floats over the pager instead of
    // taking space from it. placeActionBar therefore has to set its geometry by hand.
    m_actionBar = new ReaderActionBar(m_content);
    m_actionBar->addEntry(LKEY("act_commentary"), QStringLiteral("comment"), [this] {
        const QList<int> verses = selection();
        if (!verses.isEmpty())
            openStudy(verses.first());
    });
    m_actionBar->addEntry(LKEY("act_color"), QStringLiteral("palette"), [this] {
        const QList<PreviewVerse> verses = selectedVerses();
        if (verses.isEmpty())
            return;
        const ReaderPos &pos = reader().pos();
        // The selection is not cleared here, unlike in the draft and study entries: colorSelection
        // does it once the picker has finished.
        fireAndForget(colorSelection(pos.book, pos.chapter, currentChapterLabel(), verses),
                      "ReaderActions");
    });
    m_actionBar->addEntry(LKEY("act_draft"), QStringLiteral("edit_note"), [this] {
        const QList<PreviewVerse> verses = selectedVerses();
        if (verses.isEmpty())
            return;
        const ReaderPos &pos = reader().pos();
        auto editing = ReaderActions::draftFromVerses(this, pos.book, pos.chapter,
                                                      currentChapterLabel(), verses, reader().query());
        clearSelection();
        fireAndForget(std::move(editing), "ReaderActions");
    });
    m_actionBar->addEntry(LKEY("act_study"), QStringLiteral("library_add"), [this] {
        const QList<PreviewVerse> verses = selectedVerses();
        if (verses.isEmpty())
            return;
        const ReaderPos &pos = reader().pos();
        const QString query = reader().query().value_or(QString());
        QList<StudyItem> items{
            StudyItems::fromVerses(pos.book, pos.chapter, currentChapterLabel(), verses)};
        clearSelection();
        startAddToStudy(this, std::move(items), query, query);
    });
    // This entry and the next work on a single verse, the lowest one selected, and leave the
    // selection as it is.
    m_actionBar->addEntry(LKEY("act_related"), QStringLiteral("hub"), [this] {
        if (m_selection.isEmpty())
            return;
        fireAndForget(ReaderActions::related(this, firstSelectedRef()), "ReaderActions");
    });
    m_actionBar->addEntry(LKEY("act_thread"), QStringLiteral("account_tree"), [this] {
        if (m_selection.isEmpty())
            return;
        ReaderActions::thread(this, firstSelectedRef());
    });
    m_actionBar->addEntry(LKEY("act_copy"), QStringLiteral("content_copy"), [this] {
        const QList<PreviewVerse> verses = selectedVerses();
        if (verses.isEmpty())
            return;
        ReaderActions::copy(this, selectionLabel(currentChapterLabel(), selection()), verses);
        clearSelection();
    });
    // Unlike copying, sharing keeps the verses selected, so another action can follow on the same
    // ones.
    m_actionBar->addEntry(LKEY("act_share"), QStringLiteral("share"), [this] {
        const QList<PreviewVerse> verses = selectedVerses();
        if (verses.isEmpty())
            return;
        ReaderActions::share(this, selectionLabel(currentChapterLabel(), selection()), verses);
    });
    connect(m_actionBar, &ReaderActionBar::closeRequested, this, &ReaderScreen::clearSelection);
    m_actionBar->hide();
    m_content->installEventFilter(this);
    m_body->addWidget(m_content);

    // A page that goes out of sight with the keyboard focus in it would hand the focus to the
    // next widget in the window, the tab bar, whose arrow keys are not the reader's.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // Goes on only when the focus left a widget of this reader that is now hidden and no other
        // widget of the reader took it. A click or Tab away from a widget that is still visible is
        // the user's choice and stays.
        if (!old || !isVisible() || !isAncestorOf(old) || old->isVisible() || (now && isAncestorOf(now)))
            return;
        // Waits for the event loop, so the focus change under way is complete before its result is
        // judged.
        QTimer::singleShot(0, this, [this] {
            QWidget *focus = QApplication::focusWidget();
            // The pager takes the focus if nobody has it, or if it landed in this window outside
            // the reader while the navigator depth is 0. Focus in another window is left there.
            if (isVisible() && (!focus || (focus->window() == window() && !isAncestorOf(focus)
                                           && AppNavigator::depth(this) == 0)))
                m_pager->setFocus(Qt::OtherFocusReason);
        });
    });

    // A chapter at a time from the keyboard.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::Key_Right), 1},
        {QKeySequence(Qt::Key_PageDown), 1},
        {QKeySequence(Qt::Key_Left), -1},
        {QKeySequence(Qt::Key_PageUp), -1},
    };
    for (const auto &[key, delta] : keys) {
        // This context lets the key work only while the focus is on the reader or inside it, which
        // is why losing the focus to the tab bar would silence the chapter keys.
        auto *shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, delta] {
            if (isLoaded())
                m_pager->step(delta);
        });
    }

    // The sheets from the keyboard (listed in the README).
    const std::pair<QKeySequence, void (ReaderScreen::*)()> sheetKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_B), &ReaderScreen::openBookmarks},
        {QKeySequence(Qt::CTRL | Qt::Key_T), &ReaderScreen::openTextSettings},
        {QKeySequence(Qt::CTRL | Qt::Key_H), &ReaderScreen::openHistory},
    };
    for (const auto &[key, open] : sheetKeys) {
        auto *shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, open);
    }
    // One step of the text size from the keyboard.
    const std::pair<QKeySequence, int> sizeKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), -1},
    };
    // The equals key counts as plus, so on layouts where plus needs Shift the step up works
    // without it.
    for (const auto &[key, delta] : sizeKeys) {
        auto *shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [delta] {
            // The size is rounded before the step, so a fractional size moves to a whole one:
            // limits permitting, 17.6 becomes 18 and then 19 going up or 17 going down. At a limit
            // the bound returns the size already in use, and nothing is stored.
            const double size = qBound<double>(ReaderSheets::kMinSize,
                                               qRound(reader().fontSize()) + delta,
                                               ReaderSheets::kMaxSize);
            if (size != reader().fontSize())
                reader().setText(size);
        });
    }

    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ReaderScreen::retranslate);
    // A theme change goes through retranslate as well, because that method also sets the chip's
    // colours and the icons.
    connect(&Theme::instance(), &Theme::changed, this, &ReaderScreen::retranslate);

    connect(&reader().request(), &ValueNotifier::valueChanged, this, &ReaderScreen::handleRequest);
    connect(&reader(), &ReaderController::changed, this, &ReaderScreen::redraw);
    connect(&DraftStore::instance(), &DraftStore::changed, this, &ReaderScreen::redraw);
    // Comes last because load switches the faces of m_body and later fills the pager, so both must
    // exist by then.
    fireAndForget(load(), "ReaderScreen");
}

ReaderScreen::~ReaderScreen()
{
    // These senders are shared and not owned by the screen. Cutting them off first keeps a signal
    // from calling redraw or handleRequest while members and child widgets are being destroyed.
    disconnect(&reader().request(), nullptr, this, nullptr);
    disconnect(&reader(), nullptr, this, nullptr);
    disconnect(&DraftStore::instance(), nullptr, this, nullptr);
}

// Takes the list by value in order to sort it. With the label "John 3", an empty list gives "John
// 3", {16} gives "John 3:16", {18, 16, 17} gives "John 3:16–18" and {16, 18} gives "John 3:16,18".
// Repeats must be removed beforehand: {16, 16, 18} has a span of 2 and three entries, so it would
// pass for a run.
QString ReaderScreen::selectionLabel(const QString &chapterLabel, QList<int> verses)
{
    std::sort(verses.begin(), verses.end());
    if (verses.isEmpty())
        return chapterLabel;
    QString tail;
    if (verses.size() == 1) {
        tail = QString::number(verses.first());
    } else if (verses.last() - verses.first() == verses.size() - 1) {
        // Sorted and without repeats, so the span equals the count only when consecutive.
        tail = QString::number(verses.first()) + QStringLiteral("–") + QString::number(verses.last());
    } else {
        QStringList numbers;
        for (int v : verses)
            numbers << QString::number(v);
        tail = numbers.join(QLatin1Char(','));
    }
    return chapterLabel + QLatin1Char(':') + tail;
}

// The set has no fixed order. Sorting makes first() the lowest verse, which the study, bookmark
// and reference code relies on.
QList<int> ReaderScreen::selection() const
{
    QList<int> verses(m_selection.cbegin(), m_selection.cend());
    std::sort(verses.begin(), verses.end());
    return verses;
}

// Null when the pager holds no page for its current index, for example before load has filled it,
// so callers have to check.
ChapterPage *ReaderScreen::currentPage() const
{
    return qobject_cast<ChapterPage *>(m_pager->page(m_pager->current()));
}

// Takes the verses from the answer of the page on screen. The list is empty while that page has no
// answer, even if verses are selected, so the action bar entries test this list and not
// m_selection before they use verse texts.
QList<PreviewVerse> ReaderScreen::selectedVerses() const
{
    QList<PreviewVerse> verses;
    const ChapterPage *page = currentPage();
    if (!page || !page->answer())
        return verses;
    for (const PreviewVerse &verse : page->answer()->verses) {
        if (m_selection.contains(verse.verse))
            verses.append(verse);
    }
    std::sort(verses.begin(), verses.end(),
              [](const PreviewVerse &a, const PreviewVerse &b) { return a.verse < b.verse; });
    return verses;
}

QCoro::Task<> ReaderScreen::load()
{
    // The screen can be destroyed while the catalog is on its way. After the co_await, no member
    // may be touched until this pointer has been checked.
    QPointer<ReaderScreen> self(this);
    m_body->setCurrentIndex(Loading);
    std::optional<BookCatalog> catalog;
    // A thrown error leaves the optional empty, so a failed call and a catalog without counts end
    // on the same error face.
    try {
        catalog = co_await BibleApi::instance().catalog();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    if (!catalog || !catalog->hasCounts()) {
        // The key is kept instead of the text, so retranslate can show the error again in another
        // language.
        m_errorKey = LKEY("load_error");
        m_body->setCurrentIndex(Failed);
        retranslate();
        co_return;
    }
    m_catalog = std::move(catalog);
    m_errorKey.reset();
    ReaderPos pos = reader().pos();
    // A stored place this catalog does not have falls back to the chapter the pager shows.
    if (m_catalog->versesIn(pos.book, pos.chapter) == 0) {
        // Verse 0 stands for the chapter as a whole; only verses from 1 up become scroll targets.
        const CatalogChapter at = m_catalog->chapterAt(m_catalog->chapterIndex(pos.book, pos.chapter));
        pos = ReaderPos{at.book, at.chapter, 0};
        reader().setPosition(pos);
    }
    // Has to be set before setPages, because makePage reads the target when the pager asks for a
    // page. m_highlight is not set, so the stored verse is scrolled to without being marked.
    if (pos.verse >= 1)
        m_scrollTarget = pos;
    m_pager->setPages(int(m_catalog->chapters().size()),
                      [this](int index) { return makePage(index); },
                      m_catalog->chapterIndex(pos.book, pos.chapter));
    m_body->setCurrentIndex(Content);
    redraw();
    // A request that came in during loading was left in place, since handleRequest does nothing
    // without a catalog. It is picked up now and overrides the stored position.
    handleRequest();
}

void ReaderScreen::handleRequest()
{
    // A local copy, because the request is emptied before its place is used. If emptying it
    // notifies this slot again, the nested call finds no value and returns.
    const std::optional<ReaderRequest> request = reader().request().value();
    if (!request || !m_catalog)
        return;
    // Used up: the home shell has already seen it.
    reader().request().set(std::nullopt);
    goTo(request->pos, request->pos.verse >= 1);
}

// Moves the reader to a place chosen elsewhere than by paging. `scroll` decides only about the
// highlight, as a verse from 1 up is scrolled to in either case. With `keepFollow` the followed
// bookmark moves along; without it, following ends.
void ReaderScreen::goTo(const ReaderPos &requested, bool scroll, bool keepFollow)
{
    if (!m_catalog)
        return;
    // A book the catalog lacks moves nothing and stores nothing; a chapter or verse past the
    // book's end is brought to its last one.
    const std::optional<ReaderPos> place = m_catalog->clampPlace(requested);
    if (!place)
        return;
    const ReaderPos &pos = *place;
    if (keepFollow)
        moveFollowedBookmark(pos);
    else if (reader().follow())
        reader().setFollow(std::nullopt);
    // Selection, target and highlight are replaced before the jump, because the jump may create
    // pages, and makePage gives a new page its target and highlight.
    m_selection.clear();
    m_scrollTarget = pos.verse >= 1 ? std::optional(pos) : std::nullopt;
    m_highlight = scroll ? std::optional(pos) : std::nullopt;
    const int index = m_catalog->chapterIndex(pos.book, pos.chapter);
    // A slide under way counts as a move even when the index already matches, so that the jump
    // settles the pager on this chapter.
    if (m_pager->current() != index || m_pager->isSliding()) {
        m_jumping = true;
        m_pager->jumpTo(index);
        m_jumping = false;
    }
    // Stored after the jump, because onPageChanged writes a new chapter with verse 0. A jump to
    // 3:16 from another chapter first stores 3:0 and only here gets its verse.
    reader().setPosition(pos);
    applyPageState();
    redraw();
}

void ReaderScreen::onPageChanged(int index)
{
    if (!m_catalog)
        return;
    const CatalogChapter at = m_catalog->chapterAt(index);
    // The selection holds bare verse numbers, so without this the same numbers would be marked in
    // the new chapter.
    m_selection.clear();
    const ReaderPos &pos = reader().pos();
    // A position already in this chapter is left alone, as storing it again would reset its verse
    // to 0.
    if (pos.book != at.book || pos.chapter != at.chapter)
        reader().setPosition(ReaderPos{at.book, at.chapter, 0});
    // A jump decides about the followed bookmark itself.
    if (!m_jumping && reader().follow()) {
        // A bookmark already in this chapter keeps its verse. One that no longer exists is passed
        // on too, since moveFollowedBookmark then ends the following.
        const std::optional<Draft> mark = DraftStore::instance().byUid(*reader().follow());
        if (!mark || mark->source.book != at.book || mark->source.chapter != at.chapter)
            moveFollowedBookmark(ReaderPos{at.book, at.chapter, 0});
    }
    // A page that failed while it was out of sight (the service was down) asks again now.
    if (ChapterPage *page = currentPage(); page && page->hasFailed())
        page->load();
    applyPageState();
    redraw();
}

// Hands the new place and a label built from that same place to the store in one call, so the
// bookmark's label matches its position. Without a followed bookmark it does nothing.
void ReaderScreen::moveFollowedBookmark(const ReaderPos &pos)
{
    const std::optional<QString> uid = reader().follow();
    if (!uid)
        return;
    const std::optional<Draft> mark = DraftStore::instance().byUid(*uid);
    if (!mark) {
        // Deleted elsewhere: nothing left to follow.
        reader().setFollow(std::nullopt);
        return;
    }
    fireAndForget(DraftStore::instance().moveBookmark(*mark, pos.book, pos.chapter, pos.verse,
                                                      positionLabel(pos)),
                  "ReaderScreen");
}

// The pager calls this for neighbours as well as for the page on screen. It reads m_catalog
// unchecked, so the catalog has to be stored before setPages. The lambdas can hold the bare page
// pointer because the page is also the sender, and its connections end with it.
QWidget *ReaderScreen::makePage(int index)
{
    const CatalogChapter at = m_catalog->chapterAt(index);
    auto *page = new ChapterPage(at.book, at.chapter, m_catalog->chapterLabel(at.book, at.chapter));
    page->setTextStyle(currentStyle());
    connect(page, &ChapterPage::verseTapped, this, [this, page](int verse) {
        // Only the page on screen takes taps.
        if (page == currentPage())
            toggleVerse(verse);
    });
    connect(page, &ChapterPage::verseLongPressed, this, [this, page](int verse) {
        if (page == currentPage())
            openStudy(verse);
    });
    // The target is dropped only if it is still the one this page reached; a later goTo may have
    // set another, which must stay.
    connect(page, &ChapterPage::scrolledToTarget, this, [this, page](int verse) {
        if (m_scrollTarget && m_scrollTarget->book == page->book()
            && m_scrollTarget->chapter == page->chapter() && m_scrollTarget->verse == verse)
            m_scrollTarget.reset(); // no redraw: the page remembers where it went
    });
    // State first, so the page scrolls once its text is there.
    const bool here = m_scrollTarget && m_scrollTarget->book == at.book
                      && m_scrollTarget->chapter == at.chapter;
    page->setScrollTarget(here ? m_scrollTarget->verse : 0);
    const bool marked = m_highlight && m_highlight->book == at.book
                        && m_highlight->chapter == at.chapter;
    page->setHighlight(marked ? m_highlight->verse : 0);
    page->load();
    return page;
}

// Sends the whole state to each existing page, including an empty selection and verse 0 for none,
// so marks from an earlier place disappear from the neighbours.
void ReaderScreen::applyPageState()
{
    const ReaderPos &pos = reader().pos();
    const ReaderTextStyle style = currentStyle();
    for (QWidget *widget : m_pager->pages()) {
        auto *page = qobject_cast<ChapterPage *>(widget);
        if (!page)
            continue;
        // Compared with the stored position and not with the pager's index, so a move has to store
        // its position before calling this.
        const bool current = page->book() == pos.book && page->chapter() == pos.chapter;
        page->setTextStyle(style);
        page->setSelection(current ? m_selection : QSet<int>{});
        const bool marked = m_highlight && m_highlight->book == page->book()
                            && m_highlight->chapter == page->chapter();
        page->setHighlight(marked ? m_highlight->verse : 0);
        const bool target = m_scrollTarget && m_scrollTarget->book == page->book()
                            && m_scrollTarget->chapter == page->chapter();
        page->setScrollTarget(target ? m_scrollTarget->verse : 0);
    }
}

void ReaderScreen::toggleVerse(int verse)
{
    if (m_selection.contains(verse))
        m_selection.remove(verse);
    else
        m_selection.insert(verse);
    // A tap ends the mark left by a jump, so that only the user's own selection stays marked.
    m_highlight.reset();
    applyPageState();
    redraw();
}

void ReaderScreen::clearSelection()
{
    // Handlers can call this without checking first: with nothing selected it returns before the
    // pages are touched.
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    applyPageState();
    redraw();
}

void ReaderScreen::redraw()
{
    // Signals can arrive before the catalog does. The title button then stays hidden and no page
    // state is sent, while the icons and the action bar are still updated.
    if (m_catalog) {
        m_title->setText(currentChapterLabel());
        m_title->setAccessibleName(m_title->text());
        m_title->show();
        applyPageState();
    }
    const std::optional<QString> &query = reader().query();
    m_chip->setVisible(m_catalog && query && !query->trimmed().isEmpty());
    // The cast is unchecked, so m_chipText must stay the ElidedLabel made in the constructor. A
    // null query leaves the old text in place, which is not seen because the chip is hidden.
    if (query)
        static_cast<ElidedLabel *>(m_chipText)->setFullText(QStringLiteral("„") + *query
                                                            + QStringLiteral("”"));
    paintTitleIcons();
    m_actionBar->setVisible(!m_selection.isEmpty());
    if (m_actionBar->isVisible()) {
        placeActionBar();
        m_actionBar->raise();
    }
}

void ReaderScreen::retranslate()
{
    m_error->setText(m_errorKey ? loc(*m_errorKey) : QString());
    m_retry->setText(loc(QStringLiteral("retry")));
    m_retry->setAccessibleName(m_retry->text());
    m_title->setToolTip(loc(QStringLiteral("nav_title")));
    const std::pair<QToolButton *, QString> titleTips[] = {
        {m_bookmarksButton, QStringLiteral("bm_title")},
        {m_textButton, QStringLiteral("text_settings")},
        {m_historyButton, QStringLiteral("reader_history")},
    };
    // Matched to titleTips by index. The names repeat the shortcuts set up in the constructor, so
    // a change there must be made here too. The key is shown in the tooltip but left out of the
    // accessible name.
    const QString keys[] = {QStringLiteral("Ctrl+B"), QStringLiteral("Ctrl+T"), QStringLiteral("Ctrl+H")};
    for (int i = 0; i < 3; ++i) {
        const QString text = loc(titleTips[i].second);
        titleTips[i].first->setToolTip(text + QStringLiteral(" (") + keys[i] + QLatin1Char(')'));
        titleTips[i].first->setAccessibleName(text);
    }
    paintTitleIcons();
    m_chip->setToolTip(loc(QStringLiteral("active_query_help")));
    const QColor primary = themeColor(Theme::Role::Primary);
    // The object name in the selector keeps the background and the rounding off the icon, text and
    // button inside the chip.
    m_chip->setStyleSheet(QStringLiteral("#active_query { background: %1; border-radius: 8px; }")
                              .arg(themeColor(Theme::Role::SecondaryContainer).name()));
    // The icon and the clear button have no member of their own and are found by the object names
    // given in the constructor; renaming one there would leave it without its picture.
    if (auto *icon = m_chip->findChild<QLabel *>(QStringLiteral("active_query_icon")))
        icon->setPixmap(Icons::pixmap(QStringLiteral("search"), 18, primary));
    if (auto *clear = m_chip->findChild<QToolButton *>(QStringLiteral("active_query_clear"))) {
        clear->setIcon(Icons::icon(QStringLiteral("close"), themeColor(Theme::Role::OnSurfaceVariant), 18));
        clear->setToolTip(loc(QStringLiteral("active_query_clear")));
        clear->setAccessibleName(clear->toolTip());
    }
}

void ReaderScreen::paintTitleIcons()
{
    const ReaderPos &pos = reader().pos();
    const QList<Draft> marks = DraftStore::instance().bookmarks();
    // One bookmark anywhere in the chapter is enough for the filled icon, whatever its verse.
    const bool here = std::any_of(marks.cbegin(), marks.cend(), [&pos](const Draft &d) {
        return d.source.book == pos.book && d.source.chapter == pos.chapter;
    });
    const QColor ink = themeColor(Theme::Role::OnSurface);
    m_bookmarksButton->setIcon(
        Icons::icon(here ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
                    here ? themeColor(Theme::Role::Primary) : ink));
    m_bookmarksButton->setProperty("filled", here);
    m_textButton->setIcon(Icons::icon(QStringLiteral("text_fields"), ink));
    m_historyButton->setIcon(Icons::icon(QStringLiteral("history"), ink));
}

void ReaderScreen::placeActionBar()
{
    // With a content area of 400 by 600, a hint height of 60 and the margin of 10, the bar sits at
    // x 10 and y 530 and is 380 wide.
    const int h = m_actionBar->sizeHint().height();
    m_actionBar->setGeometry(kBarMargin, m_content->height() - h - kBarMargin,
                             m_content->width() - 2 * kBarMargin, h);
}

bool ReaderScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The bar is outside the layout and would stay put when the content changes size. While hidden
    // it is skipped, as redraw places it when it appears.
    if (watched == m_content && event->type() == QEvent::Resize && m_actionBar->isVisible())
        placeActionBar();
    return QWidget::eventFilter(watched, event);
}

// Focus already inside the reader stays where it is. Having no focus widget at all counts as
// outside, so the pager takes the focus then too.
void ReaderScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The chapter keys work as soon as the reader is on screen.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_pager->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ReaderScreen::openNavigator()
{
    if (!m_catalog)
        co_return;
    QPointer<ReaderScreen> self(this);
    auto awaited = showBibleNavigator(this, *m_catalog, reader().pos());
    const std::optional<ReaderPos> place = co_await std::move(awaited);
    if (!self || !place)
        co_return;
    goTo(*place, place->verse >= 1);
}

// With the chapter label "John 3", verse 16 gives "John 3:16" and verse 0 gives just "John 3".
// Without a catalog the stored book value is used alone.
QString ReaderScreen::positionLabel(const ReaderPos &pos) const
{
    QString label = m_catalog ? m_catalog->chapterLabel(pos.book, pos.chapter) : pos.book;
    if (pos.verse >= 1)
        label += QLatin1Char(':') + QString::number(pos.verse);
    return label;
}

QString ReaderScreen::currentChapterLabel() const
{
    const ReaderPos &pos = reader().pos();
    return m_catalog ? m_catalog->chapterLabel(pos.book, pos.chapter) : QString();
}

RefTarget ReaderScreen::firstSelectedRef() const
{
    const QList<int> verses = selection();
    const ReaderPos &pos = reader().pos();
    // Falls back to verse 1 so that the reference is complete even without a selection, though the
    // two entries that use it check for one first.
    const int verse = verses.isEmpty() ? 1 : verses.first();
    return RefTarget::verse(pos.book, pos.chapter, verse,
                            currentChapterLabel() + QLatin1Char(':') + QString::number(verse));
}

void ReaderScreen::openStudy(int verse)
{
    if (!m_catalog)
        return;
    const ReaderPos &pos = reader().pos();
    clearSelection();
    StudyScreen *study = StudyScreen::open(this, *m_catalog, ReaderPos{pos.book, pos.chapter, verse},
                                           reader().query());
    QPointer<ReaderScreen> self(this);
    // The place where the study screen closed is marked in the reader, and a followed bookmark
    // moves there as well.
    connect(study, &StudyScreen::closedAt, this, [self](const ReaderPos &place) {
        if (self)
            self->goTo(place, true, true);
    });
}

// The arguments are taken by value because the coroutine is suspended while the picker is open,
// long after the click handler's own label and verse list are gone.
QCoro::Task<> ReaderScreen::colorSelection(QString book, int chapter, QString label,
                                           QList<PreviewVerse> verses)
{
    QPointer<ReaderScreen> self(this);
    auto picking = ReaderActions::pickColor(this, std::move(book), chapter, std::move(label),
                                            std::move(verses));
    // The outcome is not looked at: the selection is cleared once the picker has finished, whether
    // or not a colour was chosen.
    co_await std::move(picking);
    if (self)
        clearSelection();
}

void ReaderScreen::openBookmarks()
{
    if (!m_catalog)
        return;
    const ReaderPos &pos = reader().pos();
    const QList<int> verses = selection();
    // The lowest selected verse is offered as the current place, or verse 0 for the whole chapter
    // when nothing is selected.
    const ReaderPos here{pos.book, pos.chapter, verses.isEmpty() ? 0 : verses.first()};
    QPointer<ReaderScreen> self(this);
    fireAndForget(ReaderSheets::bookmarks(
                      this, *m_catalog, here,
                      [self](const ReaderPos &place) {
                          if (self)
                              self->goTo(place, place.verse >= 1, true);
                      },
                      [self] {
                          if (self)
                              self->clearSelection();
                      }),
                  "ReaderSheets");
}

void ReaderScreen::openHistory()
{
    if (!m_catalog)
        return;
    // The sheet keeps its callback for as long as it runs, so the callback holds a guarded pointer
    // and does nothing once the screen is gone.
    QPointer<ReaderScreen> self(this);
    fireAndForget(ReaderSheets::history(this, *m_catalog,
                                        [self](const ReaderPos &place) {
                                            if (self)
                                                self->goTo(place, place.verse >= 1);
                                        }),
                  "ReaderSheets");
}

// Needs no catalog, unlike the other two sheets, so it also opens while the catalog is loading or
// after it has failed to load.
void ReaderScreen::openTextSettings()
{
    fireAndForget(ReaderSheets::textSettings(this), "ReaderSheets");
}

} // namespace lumora
