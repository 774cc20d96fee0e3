/*
 * Fetches Bible data from the service's endpoints and keeps the answers in memory. Verses,
 * neighbours, commentaries and cross references follow one path: build a key from the reference,
 * look in the map, and on a miss call ask(), parse and store. The catalogue and the explanations
 * instead start one detached request that all callers at the time share, waiting on its `done`
 * notifier. relevance() keeps nothing. neighbor(), explain() and relevance() turn a
 * SearchException into an empty result, where the other reads let it through.
 */
#include "bible_api.h"

#include "platform/platform.h"
#include "platform/response_rules.h"
#include "platform/service_error.h"

#include <QCoro/QCoroSignal>

#include <QJsonArray>

namespace lumora {

namespace {

// An answer that lacks a field the client needs is the service's fault.
[[noreturn]] void unreadable()
{
    throw SearchException(QStringLiteral("server"));
}

QueryItems refQuery(const QString &ref)
{
    QueryItems query;
    query.append({QStringLiteral("ref"), ref});
    return query;
}

} // namespace

BibleApi &BibleApi::instance()
{
    static BibleApi api;
    static const bool hooked = [] {
        Platform::addResetHook([] { api.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return api;
}

BibleApi::BibleApi()
    : m_http(std::make_unique<HttpClient>())
{}

void BibleApi::reset()
{
    // A fresh connection pool too: the next test talks to another service.
    m_http = std::make_unique<HttpClient>();
    m_catalog.reset();
    // The runner and its waiting callers share ownership of a pending request, so it lives on
    // after being dropped here; the same holds for the explanations below.
    m_catalogRequest.reset();
    m_verses.clear();
    m_commentaries.clear();
    m_neighbors.clear();
    m_citedBy.clear();
    m_related.clear();
    m_explanations.clear();
}

QCoro::Task<QJsonObject> BibleApi::ask(QString file, QueryItems query, RequestContext context)
{
    co_return co_await ResponseRules::bible(
        m_http->get(HttpClient::apiUrl(file, query), {}, kTimeout, std::move(context)));
}

QCoro::Task<BookCatalog> BibleApi::catalog()
{
    // Being const, the kept catalogue is copied out; a move would leave an emptied one behind for
    // the next caller.
    if (m_catalog)
        co_return std::as_const(*m_catalog);
    // A hold of its own: runCatalog() clears m_catalogRequest before it wakes the callers, who
    // still read from this object.
    std::shared_ptr<PendingCatalog> pending = m_catalogRequest;
    if (!pending) {
        pending = std::make_shared<PendingCatalog>();
        // Stored before the runner starts, because a QCoro task runs at once up to its first
        // suspension, and runCatalog() compares this member with its own request.
        m_catalogRequest = pending;
        // Runs on its own; every caller, the first included, waits for `done`.
        runCatalog(pending);
    }
    // Tested first, since a notifier that is already set would not signal again and the wait would
    // not end.
    if (!pending->done.value())
        co_await qCoro(&pending->done, &ValueNotifier::valueChanged);
    if (pending->failure)
        std::rethrow_exception(pending->failure);
    co_return std::as_const(*pending->result);
}

// No caller awaits this task, so an exception is stored in the pending request, and each waiting
// caller rethrows it for itself.
QCoro::Task<> BibleApi::runCatalog(std::shared_ptr<PendingCatalog> pending)
{
    try {
        auto awaited = ask(QStringLiteral("books.php"), QueryItems());
        const QJsonObject answer = co_await std::move(awaited);
        pending->result = BookCatalog::fromJson(answer);
    } catch (...) {
        pending->failure = std::current_exception();
    }
    // A newer request (after a reset) is left alone.
    if (m_catalogRequest == pending) {
        m_catalogRequest.reset();
        // A catalogue without counts goes to the callers of this request but is not kept, so a
        // later call asks again.
        if (pending->result && pending->result->hasCounts())
            m_catalog = pending->result;
    }
    // Comes last, because the callers it wakes read the result or the failure next.
    pending->done.set(true);
}

QCoro::Task<VersePreview> BibleApi::verse(RefTarget target, RequestContext context)
{
    const QString key = target.apiRef();
    // constFind() gives a const entry, so co_return copies it and the kept one stays whole.
    if (const auto it = m_verses.constFind(key); it != m_verses.constEnd())
        co_return *it;
    // Unlike in catalog(), two calls at once for the same verse each send a request, each under
    // its own context.
    auto awaited2 = ask(QStringLiteral("verse.php"), refQuery(key), context);
    const QJsonObject answer = co_await std::move(awaited2);
    VersePreview preview = VersePreview::fromJson(answer);
    m_verses.insert(key, preview);
    co_return preview;
}

QCoro::Task<std::optional<RefTarget>> BibleApi::neighbor(RefTarget target, int step,
                                                            RequestContext context)
{
    if (!target.vs())
        co_return std::nullopt;
    // The step belongs to the key, so the neighbours on either side are kept apart: the same
    // reference ends in "|1" for one and "|-1" for the other.
    const QString key = target.apiRef() + QLatin1Char('|') + QString::number(step);
    if (const auto it = m_neighbors.constFind(key); it != m_neighbors.constEnd())
        co_return *it;
    VersePreview preview;
    try {
        QueryItems query = refQuery(target.apiRef());
        query.append({QStringLiteral("step"), QString::number(step)});
        auto awaited3 = ask(QStringLiteral("verse.php"), std::move(query), context);
        const QJsonObject answer = co_await std::move(awaited3);
        preview = VersePreview::fromJson(answer);
    } catch (const SearchException &) {
        // Looks the same to the caller as having no neighbour. Neither this nor an empty answer is
        // stored, so the next call asks again.
        co_return std::nullopt;
    }
    if (preview.verses.isEmpty())
        co_return std::nullopt;
    RefTarget found = RefTarget::verse(preview.book, preview.chapter,
                                       preview.verses.first().verse, preview.label);
    // The answer already holds the neighbour's text, so a following verse() for it needs no
    // request.
    m_verses.insert(found.apiRef(), preview);
    m_neighbors.insert(key, found);
    co_return found;
}

QCoro::Task<CommentaryData> BibleApi::commentary(RefTarget target, RequestContext context)
{
    // Keyed by the anchor verse, so that targets sharing one also share the entry; citedBy() and
    // related() do the same.
    const QString key = target.anchorVerse().apiRef();
    if (const auto it = m_commentaries.constFind(key); it != m_commentaries.constEnd())
        co_return *it;
    auto awaited4 = ask(QStringLiteral("commentary.php"), refQuery(key), context);
    const QJsonObject answer = co_await std::move(awaited4);
    CommentaryData data = CommentaryData::fromJson(answer);
    m_commentaries.insert(key, data);
    co_return data;
}

QCoro::Task<QList<RefTarget>> BibleApi::citedBy(RefTarget target, RequestContext context)
{
    const QString key = target.anchorVerse().apiRef();
    if (const auto it = m_citedBy.constFind(key); it != m_citedBy.constEnd())
        co_return *it;
    auto awaited5 = ask(QStringLiteral("xrefs.php"), refQuery(key), context);
    const QJsonObject answer = co_await std::move(awaited5);
    QList<RefTarget> refs;
    for (const QJsonValue &item : answer.value(QLatin1String("cited_by")).toArray()) {
        // One unreadable item fails the whole call before the list is stored, so a partial list is
        // never kept.
        auto ref = RefTarget::fromJson(item);
        if (!ref)
            unreadable();
        refs.append(std::move(*ref));
    }
    m_citedBy.insert(key, refs);
    co_return refs;
}

QCoro::Task<QList<RelatedVerse>> BibleApi::related(RefTarget target, RequestContext context)
{
    const QString key = target.anchorVerse().apiRef();
    if (const auto it = m_related.constFind(key); it != m_related.constEnd())
        co_return *it;
    auto awaited6 = ask(QStringLiteral("related.php"), refQuery(key), context);
    const QJsonObject answer = co_await std::move(awaited6);
    QList<RelatedVerse> verses;
    // A missing or non-array "results" reads as an empty list, which is stored like any other
    // answer.
    for (const QJsonValue &item : answer.value(QLatin1String("results")).toArray()) {
        auto verse = RelatedVerse::fromJson(item.toObject());
        if (!verse)
            unreadable();
        verses.append(std::move(*verse));
    }
    m_related.insert(key, verses);
    co_return verses;
}

QCoro::Task<std::optional<Explanation>> BibleApi::explain(QString question, RefTarget target,
                                                          std::optional<int> chunk)
{
    // Trimmed before the key is made, so that "why" and " why " share one request.
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const QString ref = target.anchorVerse().apiRef();
    // For the question "why" the key is "why|", the reference, then "|2" for chunk 2 or "|*"
    // without a chunk. No number can be mistaken for the star.
    const QString key = trimmed + QLatin1Char('|') + ref + QLatin1Char('|')
                        + (chunk ? QString::number(*chunk) : QStringLiteral("*"));

    // One map serves for running and finished requests. An entry that ended with a result stays
    // and has `done` set, so a later call returns it without waiting.
    std::shared_ptr<PendingExplanation> pending = m_explanations.value(key);
    if (!pending) {
        pending = std::make_shared<PendingExplanation>();
        m_explanations.insert(key, pending);
        QueryItems query;
        query.append({QStringLiteral("q"), trimmed});
        query.append({QStringLiteral("ref"), ref});
        if (chunk)
            query.append({QStringLiteral("chunk"), QString::number(*chunk)});
        // Runs on its own; every caller, the first included, waits for `done`.
        runExplanation(key, pending, std::move(query));
    }
    if (!pending->done.value())
        co_await qCoro(&pending->done, &ValueNotifier::valueChanged);
    // Every joined caller gets its own copy (QCoro would move from a non-const lvalue).
    co_return std::as_const(pending->result);
}

QCoro::Task<> BibleApi::runExplanation(QString key, std::shared_ptr<PendingExplanation> pending,
                                       QueryItems query)
{
    // Stops at the first result or after kExplainTries requests. Only a SearchException with the
    // code "server" leads to another try; other errors end the loop.
    for (int attempt = 1; attempt <= kExplainTries && !pending->result; ++attempt) {
        try {
            // The query is copied, not moved, because a further try needs it again.
            auto awaited7 = ask(QStringLiteral("explain.php"), query);
            const QJsonObject answer = co_await std::move(awaited7);
            pending->result = Explanation::fromJson(answer);
        } catch (const SearchException &error) {
            if (error.code() != QLatin1String("server"))
                break;
        } catch (const std::exception &) {
            break;
        }
    }
    // A failed request is forgotten so that a later call asks again; a newer request under
    // the same key (after a reset) is left alone.
    if (!pending->result && m_explanations.value(key) == pending)
        m_explanations.remove(key);
    // Set after success and failure alike, or the callers would wait for ever. A failed entry is
    // already gone by now, so a woken caller that asks again starts a new request.
    pending->done.set(true);
}

QCoro::Task<std::optional<RelevanceResult>> BibleApi::relevance(QString question, RefTarget root,
                                                                QList<RefTarget> targets,
                                                                RequestContext context)
{
    if (question.trimmed().isEmpty() || targets.isEmpty())
        co_return std::nullopt;
    const QString rootRef = root.anchorVerse().apiRef();
    // The root comes first and each verse is named once: root A with targets A, B and B is sent as
    // "A,B".
    QStringList refs{rootRef};
    for (const RefTarget &target : std::as_const(targets)) {
        const QString ref = target.anchorVerse().apiRef();
        if (!refs.contains(ref))
            refs.append(ref);
    }
    try {
        QueryItems query;
        query.append({QStringLiteral("q"), question});
        query.append({QStringLiteral("root"), rootRef});
        query.append({QStringLiteral("refs"), refs.join(QLatin1Char(','))});
        auto awaited8 = ask(QStringLiteral("relevance.php"), std::move(query), context);
        const QJsonObject answer = co_await std::move(awaited8);
        // A missing "busy" counts as false. A busy service gives the caller the same empty result
        // as a failed request.
        if (answer.value(QLatin1String("busy")).toBool(false))
            co_return std::nullopt;
        // A step without its "ref" makes the answer unreadable: treated as a failed request.
        co_return RelevanceResult::fromJson(answer);
    } catch (const SearchException &) {
        co_return std::nullopt;
    }
}

} // namespace lumora
