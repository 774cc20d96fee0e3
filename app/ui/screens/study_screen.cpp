/*
 * Shows one verse with its commentary and lets the user walk the catalog verse by verse or follow
 * references. The position is held as m_pos and as m_page, its index over all verses, and again in
 * the trail m_steps at m_current. step(), followOne() and back() all move through showPage(),
 * which keeps these in agreement and ends in buildPage(). A build draws what m_chapters and
 * m_comments already hold and starts loads for the rest; a late load still fills the cache, but
 * m_generation keeps it off a newer page.
 */
#include "study_screen.h"

#include "components/commentary_view.h"
#include "components/reader_actions.h"
#include "components/study_picker.h"
#include "components/ref_preview_sheet.h"
#include "components/thread_opener.h"
#include "components/verse_card.h"
#include "components/verse_swipe.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/haptics.h"
#include "widgets/icons.h"
#include "widgets/thin_progress.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// Upper limit for the page's width in pixels; in a wider window the scroll area's alignment
// centres the page.
constexpr int kReadingWidth = 820;

// The button comes without icon, tooltip or accessible name: these depend on theme and language,
// so retranslate() sets them.
QToolButton *barButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The text is looked up once, here, so a language change reaches it only because the page is built
// again.
QLabel *note(const QString &key, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(loc(key), parent);
    label->setObjectName(name);
    label->setProperty("role", QStringLiteral("body"));
    label->setWordWrap(true);
    return label;
}

void clearLayout(QLayout *layout)
{
    // takeAt(0) hands over the first item and moves the others up, so the loop ends when it
    // returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of sight at once: the deletion waits for the event loop.
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout item does not delete the widget it holds, which is why the widget gets
        // its own deleteLater() above.
        delete item;
    }
}

} // namespace

StudyScreen::StudyScreen(BookCatalog catalog, ReaderPos start, std::optional<QString> query,
                         QWidget *parent)
    : QWidget(parent)
    , m_catalog(std::move(catalog))
    , m_query(std::move(query))
{
    setObjectName(QStringLiteral("StudyScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // A start without a real verse opens at the first one, since verse numbers count from 1 here.
    if (start.verse < 1)
        start.verse = 1;
    m_pos = start;
    // The trail has at least this one step from the start, so m_steps.first() in close() and
    // m_steps[m_current] in showPage() have something to refer to.
    m_steps = {m_pos};
    m_page = m_catalog.verseIndex(m_pos.book, m_pos.chapter, m_pos.verse);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new TitleBar(this);
    m_close = barButton(QStringLiteral("close_commentary"), m_bar);
    connect(m_close, &QToolButton::clicked, this, &StudyScreen::close);
    m_bar->setLeading(m_close);
    m_title = m_bar->titleLabel();
    m_title->setObjectName(QStringLiteral("study_title"));
    const std::pair<QString, std::function<void()>> actions[] = {
        {LKEY("act_related"), [this] { fireAndForget(related(), "StudyScreen"); }},
        {LKEY("act_draft"), [this] { fireAndForget(draft(), "StudyScreen"); }},
        {LKEY("study_add_to"), [this] { fireAndForget(addToStudy(), "StudyScreen"); }},
        {LKEY("act_thread"), [this] { openThread(); }},
        {LKEY("act_copy"), [this] { fireAndForget(copy(), "StudyScreen"); }},
    };
    // Matched to the actions above by position: a new action needs its icon at the same index
    // here, or the loop reads past the end.
    const QString icons[] = {QStringLiteral("hub"), QStringLiteral("edit_note"),
                             QStringLiteral("library_add"), QStringLiteral("account_tree"),
                             QStringLiteral("content_copy")};
    for (int i = 0; i < int(std::size(actions)); ++i) {
        // The text key doubles as the object name, and retranslate() reads it back from there to
        // find the tooltip.
        QToolButton *button = barButton(actions[i].first, m_bar);
        connect(button, &QToolButton::clicked, this, actions[i].second);
        m_bar->addAction(button);
        m_actions.append({button, icons[i]});
    }
    layout->addWidget(m_bar);

    // The trail of followed references.
    m_trail = new QFrame(this);
    m_trail->setObjectName(QStringLiteral("study_trail"));
    m_trail->setAttribute(Qt::WA_StyledBackground);
    auto *trailLayout = new QHBoxLayout(m_trail);
    trailLayout->setContentsMargins(8, 2, 8, 2);
    trailLayout->setSpacing(8);
    m_trailBack = new QPushButton(m_trail);
    m_trailBack->setObjectName(QStringLiteral("trail_back"));
    m_trailBack->setProperty("variant", QStringLiteral("text"));
    m_trailBack->setCursor(Qt::PointingHandCursor);
    connect(m_trailBack, &QPushButton::clicked, this, &StudyScreen::back);
    trailLayout->addWidget(m_trailBack);
    m_trailStep = new QLabel(m_trail);
    m_trailStep->setObjectName(QStringLiteral("trail_step"));
    trailLayout->addWidget(m_trailStep, 1);
    m_trailThread = new QPushButton(m_trail);
    m_trailThread->setObjectName(QStringLiteral("trail_thread"));
    m_trailThread->setProperty("variant", QStringLiteral("tonal"));
    m_trailThread->setCursor(Qt::PointingHandCursor);
    connect(m_trailThread, &QPushButton::clicked, this, &StudyScreen::openThread);
    trailLayout->addWidget(m_trailThread);
    layout->addWidget(m_trail);

    // The first callback goes one verse forward, the second one back.
    m_swipe = new VerseSwipe([this] { step(1); }, [this] { step(-1); }, this);
    m_scroll = new QScrollArea(m_swipe);
    m_scroll->setObjectName(QStringLiteral("study_scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_swipe->setChild(m_scroll);
    layout->addWidget(m_swipe, 1);

    // A verse at a time from the keyboard, as on the reader's chapters.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::Key_Right), 1},
        {QKeySequence(Qt::Key_PageDown), 1},
        {QKeySequence(Qt::Key_Left), -1},
        {QKeySequence(Qt::Key_PageUp), -1},
    };
    for (const auto &[key, delta] : keys) {
        // Active while the focus is on the screen or a widget inside it. A shortcut is served
        // before the ordinary key press, so Page Down changes the verse instead of scrolling the
        // page.
        auto *shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, delta] { step(delta); });
    }

    // Must come after all the bar widgets exist, because it sets texts and icons on them and ends
    // in redrawBars().
    retranslate();
    // The page's texts are fixed when it is built, so the bars alone are not enough; the page is
    // made anew from the cached answers.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        retranslate();
        buildPage();
    });
    // Icons are painted in a theme colour and the style sheets contain colour names, so both have
    // to be produced again.
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        retranslate();
        buildPage();
    });
    showPos();
}

StudyScreen::~StudyScreen() = default;

// Null while the commentary is loading or after its load failed; the pointer changes with every
// page, so callers should not keep it.
CommentaryView *StudyScreen::commentaryView() const
{
    return m_commentaryView;
}

StudyScreen *StudyScreen::open(QWidget *context, BookCatalog catalog, ReaderPos start,
                               std::optional<QString> query)
{
    auto *screen = new StudyScreen(std::move(catalog), start, std::move(query));
    AppNavigator::push(context, screen);
    // The verse shortcuts work only with the focus inside the screen, so it is put there right
    // after the push.
    screen->m_scroll->setFocus(Qt::OtherFocusReason);
    return screen;
}

// Turns an index over all verses into book, chapter and verse. An index outside the catalog is
// clamped to the nearest end; a catalog without chapters gives a default position, which
// showPage() recognises by its empty book.
ReaderPos StudyScreen::positionAt(const BookCatalog &catalog, int page)
{
    const QList<int> &starts = catalog.chapterVerseStart();
    if (starts.isEmpty())
        return {};
    page = std::clamp(page, 0, std::max(0, catalog.totalVerses() - 1));
    // The last chapter that starts at or before the page.
    const auto it = std::upper_bound(starts.cbegin(), starts.cend(), page);
    // upper_bound finds the first chapter starting after the page, so the one before it holds the
    // page. With starts 0, 31, 56, page 31 finds index 2 and gives chapter index 1, verse 31 - 31
    // + 1 = 1; page 30 gives index 0, verse 31.
    const int index = std::max(0, int(it - starts.cbegin()) - 1);
    const CatalogChapter at = catalog.chapterAt(index);
    return ReaderPos{at.book, at.chapter, page - starts.at(index) + 1};
}

QString StudyScreen::labelOf(const ReaderPos &pos) const
{
    return m_catalog.chapterLabel(pos.book, pos.chapter) + QLatin1Char(':')
           + QString::number(pos.verse);
}

RefTarget StudyScreen::currentRef() const
{
    return RefTarget::verse(m_pos.book, m_pos.chapter, m_pos.verse, labelOf(m_pos));
}

// Key of the chapter cache: one loaded chapter serves all its verses, so stepping within it needs
// no new load.
QString StudyScreen::chapterKey(const ReaderPos &pos) const
{
    return pos.book + QLatin1Char('.') + QString::number(pos.chapter);
}

// Key of the commentary cache, which is kept per verse: book GEN, chapter 1, verse 3 gives
// "GEN.1.3".
QString StudyScreen::verseKey(const ReaderPos &pos) const
{
    return chapterKey(pos) + QLatin1Char('.') + QString::number(pos.verse);
}

void StudyScreen::step(int delta)
{
    // The index runs on across chapters and books, so one step from the last verse of a chapter
    // lands on the first of the next. At either end of the catalog nothing happens.
    const int target = m_page + delta;
    if (target < 0 || target >= m_catalog.totalVerses())
        return;
    showPage(target);
}

void StudyScreen::showPage(int page)
{
    const ReaderPos pos = positionAt(m_catalog, page);
    if (pos.book.isEmpty())
        return;
    // Compared before m_pos is replaced; only a change of chapter or book is felt, not each verse.
    if (pos.book != m_pos.book || pos.chapter != m_pos.chapter) {
        Haptics::light();
        ++m_ticks;
    }
    // Taken from the position rather than the argument, because positionAt() may have clamped the
    // page.
    m_page = m_catalog.verseIndex(pos.book, pos.chapter, pos.verse);
    m_pos = pos;
    // The trail's current step follows the reading.
    m_steps[m_current] = m_pos;
    showPos();
}

// Each reference becomes a step of its own, and the screen ends on the last valid one: two
// references followed from step 1 leave three steps with the third current.
void StudyScreen::follow(const QList<RefTarget> &refs)
{
    for (const RefTarget &ref : refs)
        followOne(ref);
}

void StudyScreen::followOne(const RefTarget &ref)
{
    const int verse = ref.vs().value_or(1);
    // A reference without a verse means verse 1. One beyond the chapter's end, such as verse 40 of
    // 36, is skipped before a thread is started or the trail is touched.
    if (verse < 1 || m_catalog.versesIn(ref.book(), ref.chapter()) < verse)
        return;
    // The thread begins with the verse being left, so it has to be started before showPage() moves
    // m_pos.
    if (!m_thread)
        m_thread = StudyThread::start(m_query.value_or(QString()), currentRef());
    const ReaderPos place{ref.book(), ref.chapter(), verse};
    m_thread->goTo(RefTarget::verse(place.book, place.chapter, place.verse, labelOf(place)));
    // Steps ahead of the current one, left over from going back, are dropped: with four steps and
    // m_current at 1, two remain and the new place becomes the third.
    m_steps = m_steps.mid(0, m_current + 1);
    m_steps.append(place);
    // Set before showPage(), which writes the new position into m_steps[m_current]; otherwise the
    // step being left would be overwritten.
    m_current = int(m_steps.size()) - 1;
    showPage(m_catalog.verseIndex(place.book, place.chapter, place.verse));
}

// Goes one step back along the trail and closes the screen from the first step. The later steps
// stay in the trail until another reference is followed.
void StudyScreen::back()
{
    if (m_current > 0) {
        --m_current;
        const ReaderPos &place = m_steps.at(m_current);
        showPage(m_catalog.verseIndex(place.book, place.chapter, place.verse));
        return;
    }
    close();
}

void StudyScreen::close()
{
    // The close button and the back key can both lead here; the flag makes the signal and the pop
    // happen once.
    if (m_closed)
        return;
    m_closed = true;
    // Reports the first step, not the verse on show. Opened at verse 5, moved to 7 and then
    // following a reference elsewhere, it reports verse 7, since showPage() updated that step
    // while it was current.
    emit closedAt(m_steps.first());
    AppNavigator::pop(this);
}

void StudyScreen::keyPressEvent(QKeyEvent *event)
{
    const bool backKey = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    if (backKey) {
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StudyScreen::showPos()
{
    redrawBars();
    buildPage();
}

void StudyScreen::redrawBars()
{
    m_title->setText(labelOf(m_pos));
    m_title->setAccessibleName(m_title->text());
    // Stays visible after going back to the first step, as the later steps still count; only the
    // back button is hidden then.
    m_trail->setVisible(m_steps.size() >= 2);
    m_trailBack->setVisible(m_current > 0);
    if (m_current > 0) {
        m_trailBack->setText(labelOf(m_steps.at(m_current - 1)));
        m_trailBack->setAccessibleName(loc(QStringLiteral("back")) + QStringLiteral(", ")
                                       + m_trailBack->text());
    }
    // m_current counts from 0 and the text from 1: the middle of three steps reads as 2 and 3.
    m_trailStep->setText(loc(QStringLiteral("trail_step"),
                             {QString::number(m_current + 1), QString::number(m_steps.size())}));
    m_trailThread->setVisible(m_thread != nullptr);
}

void StudyScreen::retranslate()
{
    const QColor ink = themeColor(Theme::Role::OnSurface);
    m_close->setIcon(Icons::icon(QStringLiteral("close"), ink));
    m_close->setToolTip(loc(QStringLiteral("close_commentary")));
    m_close->setAccessibleName(m_close->toolTip());
    for (const auto &[button, icon] : std::as_const(m_actions)) {
        button->setIcon(Icons::icon(icon, ink));
        button->setToolTip(loc(button->objectName()));
        button->setAccessibleName(button->toolTip());
    }
    m_trailBack->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::Primary)));
    m_trailThread->setIcon(Icons::icon(QStringLiteral("account_tree"),
                                       themeColor(Theme::Role::OnSecondaryContainer)));
    m_trailThread->setText(loc(QStringLiteral("trail_thread")));
    m_trailThread->setAccessibleName(m_trailThread->text());
    m_trail->setStyleSheet(QStringLiteral("#study_trail { background: %1; }")
                               .arg(themeColor(Theme::Role::SurfaceContainer).name()));
    redrawBars();
}

void StudyScreen::buildPage()
{
    // Marks loads begun for earlier pages as outdated. If this build is number 5, an answer
    // requested by build 4 finds the numbers unequal and leaves the page alone.
    const int generation = ++m_generation;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("study_page"));
    page->setMaximumWidth(kReadingWidth);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(14);
    if (m_pos.verse == 1) {
        // The first verse of a chapter opens it.
        auto *banner = new QFrame(page);
        banner->setObjectName(QStringLiteral("chapter_banner"));
        banner->setAttribute(Qt::WA_StyledBackground);
        banner->setStyleSheet(QStringLiteral("#chapter_banner { background: %1; border-radius: 10px; }")
                                  .arg(themeColor(Theme::Role::SecondaryContainer).name()));
        auto *bannerLayout = new QHBoxLayout(banner);
        bannerLayout->setContentsMargins(12, 8, 12, 8);
        auto *play = new QLabel(banner);
        play->setPixmap(Icons::pixmap(QStringLiteral("play_arrow"), 20,
                                      themeColor(Theme::Role::OnSecondaryContainer)));
        bannerLayout->addWidget(play);
        auto *label = new QLabel(m_catalog.chapterLabel(m_pos.book, m_pos.chapter), banner);
        label->setProperty("role", QStringLiteral("title"));
        label->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(themeColor(Theme::Role::OnSecondaryContainer).name()));
        bannerLayout->addWidget(label, 1);
        column->addWidget(banner);
    }
    m_verseBox = new QVBoxLayout;
    column->addLayout(m_verseBox);
    m_commentBox = new QVBoxLayout;
    column->addLayout(m_commentBox);
    column->addStretch(1);
    auto *hint = new QLabel(loc(QStringLiteral("swipe_verses_hint")), page);
    hint->setObjectName(QStringLiteral("swipe_verses_hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(Theme::instance().font(12));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    column->addWidget(hint);

    // The view belongs to the old page and goes with it, so the pointer is cleared before that
    // page is given up.
    m_commentaryView = nullptr;
    // setWidget() would delete the old page at once. Taking it out first allows a delayed
    // deletion, which matters when a click on a reference inside that page is what led here.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    if (old)
        old->deleteLater();
    m_pageWidget = page;
    m_scroll->verticalScrollBar()->setValue(0);

    // A failure is not stored in the caches, so coming back to the verse, or any other rebuild,
    // tries the load again.
    m_chapterFailed = false;
    m_commentFailed = false;
    m_chapterPending = !m_chapters.contains(chapterKey(m_pos));
    m_commentPending = !m_comments.contains(verseKey(m_pos));
    // Both sections are drawn before the loads start, so a progress line or the cached content is
    // in place while an answer is awaited.
    showVerse();
    showCommentary();
    if (m_chapterPending)
        fireAndForget(loadChapter(generation), "StudyScreen");
    if (m_commentPending)
        fireAndForget(loadCommentary(generation), "StudyScreen");
}

// Fills the verse section from the flags, in the order pending, failed, loaded. It is called once
// by buildPage() and again by loadChapter() when its answer comes, hence the clearing first.
void StudyScreen::showVerse()
{
    clearLayout(m_verseBox);
    if (m_chapterPending) {
        m_verseBox->addWidget(thinProgress(m_pageWidget, QStringLiteral("verse_loading")));
        return;
    }
    if (m_chapterFailed) {
        m_verseBox->addWidget(note(LKEY("load_error"), QStringLiteral("verse_error"), m_pageWidget));
        return;
    }
    const VersePreview &chapter = m_chapters.value(chapterKey(m_pos));
    const auto it = std::find_if(chapter.verses.cbegin(), chapter.verses.cend(),
                                 [this](const PreviewVerse &v) { return v.verse == m_pos.verse; });
    // The chapter loaded but lacks this verse, which is told apart from a failed load.
    if (it == chapter.verses.cend()) {
        m_verseBox->addWidget(note(LKEY("verse_missing"), QStringLiteral("verse_missing"), m_pageWidget));
        return;
    }
    // The card takes a whole preview, so one is made with just this verse from the cached chapter.
    VersePreview one;
    one.book = m_pos.book;
    one.chapter = m_pos.chapter;
    one.label = labelOf(m_pos);
    one.verses = {*it};
    auto *card = new VerseCard(one, labelOf(m_pos), m_pageWidget);
    card->setObjectName(QStringLiteral("study_verse"));
    m_verseBox->addWidget(card);
}

void StudyScreen::showCommentary()
{
    clearLayout(m_commentBox);
    if (m_commentPending) {
        m_commentBox->addWidget(thinProgress(m_pageWidget, QStringLiteral("commentary_loading")));
        return;
    }
    if (m_commentFailed) {
        m_commentBox->addWidget(note(LKEY("load_error"), QStringLiteral("commentary_error"), m_pageWidget));
        return;
    }
    auto *view = new CommentaryView(m_pageWidget);
    view->setObjectName(QStringLiteral("study_commentary"));
    CommentaryView::Params params;
    params.data = m_comments.value(verseKey(m_pos));
    params.startFull = true;
    // The callbacks below are kept by the view and the menu, so each checks that the screen still
    // exists before using it.
    QPointer<StudyScreen> self(this);
    params.onRefs = [self](const QList<RefTarget> &refs) {
        if (self)
            fireAndForget(self->openRefs(refs), "StudyScreen");
    };
    // Looks at m_thread when asked, not now, so a thread started after this view was made is also
    // taken into account.
    params.isVisited = [self](const RefTarget &ref) {
        return self && self->m_thread && self->m_thread->isVisited(ref);
    };
    params.question = m_query;
    params.target = currentRef();
    params.selectable = true;
    params.menuExtras = [self](QMenu *menu, const QString &selected) {
        QAction *draft = menu->addAction(loc(QStringLiteral("act_draft")));
        draft->setObjectName(QStringLiteral("act_draft"));
        // The menu is the connection's context, so the connection ends with the menu; the selected
        // text is captured by value.
        QObject::connect(draft, &QAction::triggered, menu, [self, selected] {
            if (self)
                self->draftFromSelection(selected);
        });
        QAction *study = menu->addAction(loc(QStringLiteral("act_study")));
        study->setObjectName(QStringLiteral("act_study"));
        QObject::connect(study, &QAction::triggered, menu, [self, selected] {
            if (self)
                self->studyFromSelection(selected);
        });
    };
    view->setParams(std::move(params));
    m_commentaryView = view;
    m_commentBox->addWidget(view);
}

QCoro::Task<> StudyScreen::loadChapter(int generation)
{
    QPointer<StudyScreen> self(this);
    // m_pos may move on during the wait, so the cache key has to come from this copy.
    const ReaderPos pos = m_pos;
    std::optional<VersePreview> answer;
    try {
        // The whole chapter is requested, without a verse, to match the key it is stored under.
        auto awaited = BibleApi::instance().verse(RefTarget(pos.book, pos.chapter), this);
        answer = co_await std::move(awaited);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // Stored even when the user has moved on, as the answer is still right for its own chapter.
    if (answer)
        m_chapters.insert(chapterKey(pos), *answer);
    // A newer page has its own flags and, if it needed one, its own load; changing them here would
    // end its waiting state too early.
    if (generation != m_generation)
        co_return;
    m_chapterPending = false;
    // An exception leaves the answer empty, and that is what counts as failure.
    m_chapterFailed = !answer;
    showVerse();
}

QCoro::Task<> StudyScreen::loadCommentary(int generation)
{
    QPointer<StudyScreen> self(this);
    const ReaderPos pos = m_pos;
    std::optional<CommentaryData> answer;
    try {
        // Runs before the first wait, so currentRef() still names the same verse as pos.
        auto awaited = BibleApi::instance().commentary(currentRef(), this);
        answer = co_await std::move(awaited);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // As with chapters, the answer is kept before the generation check, so returning to this verse
    // shows it without a new load.
    if (answer)
        m_comments.insert(verseKey(pos), *answer);
    if (generation != m_generation)
        co_return;
    m_commentPending = false;
    m_commentFailed = !answer;
    showCommentary();
}

// The list is taken by value because the coroutine goes on after the caller's argument may be
// gone.
QCoro::Task<> StudyScreen::openRefs(QList<RefTarget> refs)
{
    if (refs.isEmpty())
        co_return;
    QPointer<StudyScreen> self(this);
    auto shown = showRefPreview(this, refs, m_query.value_or(QString()), std::nullopt);
    const std::optional<QList<RefTarget>> chosen = co_await std::move(shown);
    // No value means nothing was chosen, and the trail stays as it is.
    if (!self || !chosen)
        co_return;
    follow(*chosen);
}

// Gives the text of the verse current at the call, from the cache or by loading its chapter. A
// failed load, a missing verse or a closed screen gives no value, and the actions using it then
// quietly stop.
QCoro::Task<std::optional<PreviewVerse>> StudyScreen::currentVerse()
{
    QPointer<StudyScreen> self(this);
    const ReaderPos pos = m_pos;
    if (!m_chapters.contains(chapterKey(pos))) {
        try {
            auto awaited = BibleApi::instance().verse(RefTarget(pos.book, pos.chapter), this);
            const VersePreview answer = co_await std::move(awaited);
            if (!self)
                co_return std::nullopt;
            m_chapters.insert(chapterKey(pos), answer);
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    }
    for (const PreviewVerse &v : m_chapters.value(chapterKey(pos)).verses)
        if (v.verse == pos.verse)
            co_return v;
    co_return std::nullopt;
}

QCoro::Task<> StudyScreen::related()
{
    QPointer<StudyScreen> self(this);
    auto shown = ReaderActions::related(this, currentRef(), [self](const RefTarget &ref) {
        if (self)
            self->follow({ref});
    });
    co_await std::move(shown);
}

QCoro::Task<> StudyScreen::draft()
{
    QPointer<StudyScreen> self(this);
    // Copied before the wait so that place and text belong together even if the user steps on
    // meanwhile; addToStudy() and copy() do the same.
    const ReaderPos pos = m_pos;
    auto fetched = currentVerse();
    const std::optional<PreviewVerse> verse = co_await std::move(fetched);
    if (!self || !verse)
        co_return;
    auto editing = ReaderActions::draftFromVerses(this, pos.book, pos.chapter,
                                                  m_catalog.chapterLabel(pos.book, pos.chapter),
                                                  {*verse}, m_query);
    co_await std::move(editing);
}

QCoro::Task<> StudyScreen::addToStudy()
{
    QPointer<StudyScreen> self(this);
    const ReaderPos pos = m_pos;
    auto fetched = currentVerse();
    const std::optional<PreviewVerse> verse = co_await std::move(fetched);
    if (!self || !verse)
        co_return;
    const QString query = m_query.value_or(QString());
    QList<StudyItem> items{StudyItems::fromVerses(
        pos.book, pos.chapter, m_catalog.chapterLabel(pos.book, pos.chapter), {*verse})};
    // The namespace is needed: inside the class the plain name would find this method instead of
    // the free function.
    auto adding = lumora::addToStudy(this, std::move(items), query, query);
    co_await std::move(adding);
}

void StudyScreen::studyFromSelection(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    const QString query = m_query.value_or(QString());
    startAddToStudy(this, {StudyItems::commentary(currentRef(), text.trimmed())}, query, query);
}

void StudyScreen::openThread()
{
    // A thread exists once a reference has been followed; before that the action works from the
    // current verse alone.
    if (m_thread) {
        ThreadOpener::open(this, m_thread, false);
        return;
    }
    ReaderActions::thread(this, currentRef());
}

QCoro::Task<> StudyScreen::copy()
{
    QPointer<StudyScreen> self(this);
    const ReaderPos pos = m_pos;
    auto fetched = currentVerse();
    const std::optional<PreviewVerse> verse = co_await std::move(fetched);
    if (!self || !verse)
        co_return;
    ReaderActions::copy(this, labelOf(pos), {*verse});
}

void StudyScreen::draftFromSelection(const QString &text)
{
    // Trimming serves only as the test for an empty selection; the text is passed on as selected,
    // while studyFromSelection() stores it trimmed.
    if (text.trimmed().isEmpty())
        return;
    fireAndForget(ReaderActions::draftFromCommentary(this, currentRef(), text, m_query),
                  "StudyScreen");
}

} // namespace lumora
