/*
 * Runs the search page: it takes the text from the box, opens it in the reader if it is a Bible
 * reference, and otherwise sends it as a question or, in words mode, as a word search. Answers,
 * filters and busy flags live in m_state, which the methods change before calling render(). The
 * requests are coroutines that may return after the screen is gone or the answer has been
 * replaced, so they check a QPointer first and then a serial number or the query. Scope and mode
 * are kept in the key-value store between runs.
 */
#include "search_screen.h"

#include "components/scope_picker.h"
#include "models/ref_parser.h"
#include "models/search_rules.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "screens/home_shell.h"
#include "screens/study_detail/study_detail_screen.h"
#include "search_box.h"
#include "services/bible_api.h"
#include "services/reader_controller.h"
#include "services/search_api.h"
#include "services/search_log.h"
#include "services/study_store.h"
#include "widgets/snackbar.h"

#include <QPointer>

namespace lumora {

namespace {

// The names under which scope and mode are stored; with other names, choices saved earlier would
// no longer be found.
const QString kScopeKey = QStringLiteral("search_scope");
const QString kModeKey = QStringLiteral("search_mode");

// Gives a localization key, not finished text. Codes not listed here, unknown ones included, end
// as error_server.
QString errorKeyFor(const QString &code)
{
    if (code == QLatin1String("offline"))
        return LKEY("error_network");
    if (code == QLatin1String("timeout") || code == QLatin1String("busy"))
        return LKEY("error_busy");
    return LKEY("error_server");
}

// A typed reference waits for the catalogue this many times before it is sent as a question.
constexpr int kCatalogTries = 2;

} // namespace

SearchScreen::SearchScreen(QWidget *parent)
    : QWidget(parent)
    , m_api(std::make_unique<SearchApi>(this))
{
    setObjectName(QStringLiteral("SearchScreen"));
    auto &store = KeyValueStore::instance();
    // Restored before the first render(), so the page starts with the stored scope and mode.
    m_state.scope = SearchScope::fromStorage(store.string(kScopeKey));
    const auto mode = SearchRules::modeFromStorage(store.string(kModeKey));
    m_state.wordsMode = mode.wordsMode;
    m_state.wordMode = mode.mode;
    buildControls();
    render();
    // The catalog only names books in the scope chip; asking for it waits for the first frame.
    HomeShell::afterFirstFrame(this, [this] { loadStart(); });
}

SearchScreen::~SearchScreen() = default;

QCoro::Task<> SearchScreen::loadStart()
{
    QPointer<SearchScreen> self(this);
    try {
        auto request = BibleApi::instance().catalog();
        BookCatalog catalog = co_await std::move(request);
        if (!self)
            co_return;
        m_state.catalog = catalog;
        renderControls();
    } catch (...) {
        // Without a catalog: no reference shortcut, book codes as names.
    }
}

// A book filter takes the place of the chosen scope but does not change it: once the filter is
// reset, the chosen scope applies again. storeScope() saves only the chosen scope, so the filter
// is never stored.
SearchScope SearchScreen::effectiveScope() const
{
    if (m_state.bookFilter)
        return SearchScope(ScopeKind::books, {*m_state.bookFilter});
    return m_state.scope;
}

void SearchScreen::storeMode()
{
    KeyValueStore::instance().setString(kModeKey,
                                        SearchRules::modeToStorage(m_state.wordsMode, m_state.wordMode));
}

void SearchScreen::storeScope()
{
    KeyValueStore::instance().setString(kScopeKey, m_state.scope.toStorage());
}

// For a search that starts afresh: the book filter belongs to the previous answer. chooseBook()
// calls runSearch() directly because it has to keep the filter it just set.
void SearchScreen::newSearch()
{
    m_state.bookFilter.reset();
    runSearch();
}

// Takes its text from the box and its mode, scope and filter from m_state, so callers set these
// first. Empty text and a second call while one is running end at once. References are tried only
// outside words mode, where the text is always searched as words.
QCoro::Task<> SearchScreen::runSearch()
{
    const QString text = m_box->text().trimmed();
    if (text.isEmpty() || m_state.busy)
        co_return;
    m_box->clearFocus();
    if (!m_state.wordsMode && m_state.catalog) {
        if (const auto pos = RefParser::parse(text, *m_state.catalog)) {
            ReaderController::instance().open(*pos);
            co_return;
        }
    }
    QPointer<SearchScreen> self(this);
    // Set before the first co_await, since events are handled while the coroutine is suspended and
    // could start a second run.
    m_state.busy = true;
    m_state.error.reset();
    render();
    if (!m_state.wordsMode && !m_state.catalog) {
        // Whether the text is a reference can only be told with the catalogue: wait for it
        // (the start-up request may still be running, or have failed) before asking a question.
        for (int attempt = 0; attempt < kCatalogTries && !m_state.catalog; ++attempt) {
            try {
                auto request = BibleApi::instance().catalog();
                BookCatalog catalog = co_await std::move(request);
                if (self)
                    m_state.catalog = catalog;
            } catch (...) {
            }
            // Placed after the catch because a failed request, too, can return when the screen is
            // already gone.
            if (!self)
                co_return;
        }
        if (m_state.catalog) {
            renderControls();
            if (const auto pos = RefParser::parse(text, *m_state.catalog)) {
                // This path leaves before the common ending, so it has to clear busy itself.
                m_state.busy = false;
                render();
                ReaderController::instance().open(*pos);
                co_return;
            }
        }
    }
    try {
        if (m_state.wordsMode) {
            // Noted before the wait, because the filter may change while the request runs. Only an
            // unfiltered answer replaces the book counts; after a book is chosen, the counts of
            // the wider search stay.
            const bool unfiltered = !m_state.bookFilter.has_value();
            auto request = m_api->words(
                text, effectiveScope(), SearchApi::WordOptions{m_state.wordMode, 0, 50});
            WordResponse answer = co_await std::move(request);
            if (self) {
                m_state.wordAnswer = answer;
                // Makes a fetchMoreWords() still under way for the previous answer drop its page.
                ++m_wordSerial;
                ++m_answerSerial;
                if (unfiltered)
                    m_state.bookCounts = answer.books;
            }
        } else {
            // A question is asked over the chosen scope, never over a single filtered book.
            m_state.bookFilter.reset();
            auto request = m_api->search(text, m_state.scope);
            SearchResponse answer = co_await std::move(request);
            if (self) {
                m_state.response = answer;
                ++m_responseSerial;
                ++m_answerSerial;
                // Hint and count belong to the previous question; the requests started below fill
                // them in again if they apply.
                m_state.wordHint.reset();
                m_state.countIntent = CountIntent::parse(text, m_state.catalog);
                m_state.countResult.reset();
                if (m_state.countIntent) {
                    // A book named in the question outranks the chosen scope for the count.
                    const SearchScope countScope = m_state.countIntent->book()
                                                       ? SearchScope(ScopeKind::books, {*m_state.countIntent->book()})
                                                       : m_state.scope;
                    // Not awaited: the answer is shown without waiting for the count, which
                    // renders again when it arrives. The word hint below works the same way.
                    runCount(answer, *m_state.countIntent, countScope);
                }
                if (SearchRules::looksLikeWords(text))
                    runWordHint(text, answer);
            }
        }
    } catch (const SearchException &e) {
        if (self)
            m_state.error = errorKeyFor(e.code());
    } catch (...) {
        // An answer that could not be read: no message, the run just ends.
    }
    if (!self)
        co_return;
    m_state.busy = false;
    render();
}

// Counts the phrase exactly first and tries the extended mode only when that finds no verse. The
// parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> SearchScreen::runCount(SearchResponse response, CountIntent intent, SearchScope scope)
{
    QPointer<SearchScreen> self(this);
    try {
        WordMode mode = WordMode::exact;
        auto request = m_api->words(intent.phrase(), scope, {WordMode::exact, 0, 0});
        WordResponse answer = co_await std::move(request);
        if (answer.totalVerses == 0 && self) {
            mode = WordMode::extended;
            auto extended = m_api->words(intent.phrase(), scope, {WordMode::extended, 0, 0});
            answer = co_await std::move(extended);
        }
        // Another question may have been answered meanwhile; its query or intent then differs and
        // this count is dropped.
        if (!self || !m_state.response || m_state.response->query != response.query
            || m_state.countIntent != intent)
            co_return;
        m_state.countResult = answer;
        // Kept beside the count so that openCount() searches in the mode that produced the number.
        m_state.countMode = mode;
        render();
    } catch (...) {
    }
}

QCoro::Task<> SearchScreen::runWordHint(QString text, SearchResponse response)
{
    QPointer<SearchScreen> self(this);
    try {
        auto request = m_api->words(text, m_state.scope, {WordMode::exact, 0, 0});
        WordResponse answer = co_await std::move(request);
        if (!self || !m_state.response || m_state.response->query != response.query)
            co_return;
        m_state.wordHint = answer;
        render();
    } catch (...) {
    }
}

void SearchScreen::clearAll()
{
    m_box->clear();
    ++m_answerSerial;
    // A count or hint still under way checks m_state.response on return, and drops its result
    // while this is empty.
    m_state.response.reset();
    m_state.wordAnswer.reset();
    m_state.wordHint.reset();
    m_state.error.reset();
    m_state.bookFilter.reset();
    render();
}

// Without a mode the current one is kept. A real change is stored even with an empty box, but
// searches only when there is text.
void SearchScreen::setWordsMode(bool on, std::optional<WordMode> mode)
{
    // The mode already chosen: nothing to search again, nothing to log.
    if (on == m_state.wordsMode && (!mode || *mode == m_state.wordMode)) {
        render();
        return;
    }
    m_state.wordsMode = on;
    if (mode)
        m_state.wordMode = *mode;
    m_state.bookFilter.reset();
    storeMode();
    render();
    if (!m_box->text().trimmed().isEmpty())
        runSearch();
}

void SearchScreen::pickScope()
{
    pickScopeAsync();
}

QCoro::Task<> SearchScreen::pickScopeAsync()
{
    QPointer<SearchScreen> self(this);
    auto picking = showScopePicker(this, m_state.scope, m_state.catalog);
    const auto chosen = co_await std::move(picking);
    // Closing the picker without a choice, or choosing the same scope, leaves the answer and the
    // filter as they are.
    if (!self || !chosen || *chosen == m_state.scope)
        co_return;
    m_state.scope = *chosen;
    m_state.bookFilter.reset();
    storeScope();
    if (!m_state.catalog) {
        try {
            auto request = BibleApi::instance().catalog();
            BookCatalog catalog = co_await std::move(request);
            if (!self)
                co_return;
            m_state.catalog = catalog;
        } catch (...) {
            if (!self)
                co_return;
            m_state.catalog = BookCatalog();
        }
    }
    render();
    if (!m_box->text().trimmed().isEmpty())
        runSearch();
}

void SearchScreen::searchWholeBible()
{
    m_state.scope = SearchScope();
    storeScope();
    render();
    runSearch();
}

QCoro::Task<> SearchScreen::saveAsStudy(SearchResponse response)
{
    QPointer<SearchScreen> self(this);
    SearchLog::event(response.logId, QStringLiteral("study_save"));
    QList<StudyItem> items;
    items.reserve(response.results.size());
    for (const SearchResult &hit : response.results)
        items << StudyItems::fromSearch(hit, response.query);
    auto creating = StudyStore::instance().create(response.query, items, response.query);
    const std::shared_ptr<Study> study = co_await std::move(creating);
    if (!self)
        co_return;
    const QString uid = study->uid;
    // The snackbar's action can be used after this screen is gone, so it holds the window,
    // guarded, and the study's uid instead of the screen.
    QPointer<QWidget> top(this->window());
    Snackbar::show(self, locCount(QStringLiteral("study_saved"), study->items.size()),
                   0ms, loc(QStringLiteral("study_open")), [top, uid] {
                       if (top)
                           StudyDetailScreen::open(top, uid);
                   });
}

void SearchScreen::openCount(const CountIntent &intent)
{
    QString detail = intent.phrase();
    if (intent.book())
        detail += QStringLiteral(" @") + *intent.book();
    if (m_state.response)
        SearchLog::event(m_state.response->logId, QStringLiteral("count_open"), detail);
    // runSearch() reads the box, so the phrase has to be there before it starts.
    m_box->setText(intent.phrase());
    m_state.wordsMode = true;
    m_state.wordMode = m_state.countMode;
    m_state.wordAnswer.reset();
    // If the intent names a book, the coming search is filtered and does not refresh the counts,
    // so those of the earlier search must go here.
    m_state.bookCounts.clear();
    storeMode();
    m_state.bookFilter = intent.book();
    render();
    runSearch();
}

void SearchScreen::chooseBook(const std::optional<QString> &book)
{
    m_state.bookFilter = book;
    runSearch();
}

void SearchScreen::showMoreResults()
{
    if (!m_state.response || m_state.loadingMoreResults)
        return;
    const auto more = SearchRules::moreResults(int(m_state.response->results.size()), m_state.response->total);
    if (!more)
        return;
    // Blocks a second request until fetchMoreResults() clears the flag, which it does after a
    // failure or a dropped answer too.
    m_state.loadingMoreResults = true;
    SearchLog::event(m_state.response->logId, QStringLiteral("more"),
                     QString::number(m_state.response->total));
    render();
    fetchMoreResults(m_responseSerial, m_box->text().trimmed(), more->limit);
}

QCoro::Task<> SearchScreen::fetchMoreResults(int serial, QString text, int limit)
{
    QPointer<SearchScreen> self(this);
    try {
        auto request = m_api->search(text, m_state.scope, {limit, true});
        SearchResponse answer = co_await std::move(request);
        // Only onto the answer it was asked for.
        if (self && m_state.response && serial == m_responseSerial) {
            m_state.response = m_state.response->withMore(answer);
            ++m_responseSerial;
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    m_state.loadingMoreResults = false;
    render();
}

void SearchScreen::loadMore()
{
    if (!m_state.wordAnswer || !m_state.wordAnswer->hasMore || m_state.loadingMore)
        return;
    m_state.loadingMore = true;
    fetchMoreWords(m_wordSerial, *m_state.wordAnswer);
}

QCoro::Task<> SearchScreen::fetchMoreWords(int serial, WordResponse answer)
{
    QPointer<SearchScreen> self(this);
    std::optional<WordResponse> next;
    try {
        auto request = m_api->words(answer.query, effectiveScope(),
                                     {m_state.wordMode, answer.page + 1, 50});
        next = co_await std::move(request);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_state.loadingMore = false;
    // A search that failed meanwhile leaves the serial unchanged but sets the error, so the error
    // is checked as well.
    if (next && m_state.wordAnswer && serial == m_wordSerial && !m_state.error) {
        // Taken before the append: with 50 results shown, the new cards start at index 50.
        const qsizetype shown = m_state.wordAnswer->results.size();
        m_state.wordAnswer = answer.append(*next);
        ++m_wordSerial;
        // Only the new page is built: the cost does not grow with the list already shown.
        appendWordCards(shown);
    }
}

} // namespace lumora
