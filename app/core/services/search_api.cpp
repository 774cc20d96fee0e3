/*
 * Builds the query strings for search.php and words.php, sends them with GET and turns the JSON
 * answers into response objects. Both methods run the reply through ResponseRules::search before
 * decoding it. A search first waits for the device id and the logging parameters from SearchLog,
 * while a word query needs neither and sends its request without waiting.
 */
#include "search_api.h"

#include "device_id.h"
#include "platform/response_rules.h"
#include "search_log.h"

namespace lumora {

SearchApi::SearchApi(QObject *context)
    : m_http(new HttpClient, [](HttpClient *c) { c->deleteLater(); })
    , m_context(context)
{}

SearchApi::~SearchApi() = default;

QCoro::Task<SearchResponse> SearchApi::search(QString q, SearchScope scope, SearchOptions options)
{
    // The client and the context are copied before the first co_await, because the owner may
    // destroy this object while the device id is awaited; after that point no member may be read.
    const std::shared_ptr<HttpClient> http = m_http;
    const RequestContext context = m_context;
    const QString device = co_await DeviceId::get();
    auto awaited = SearchLog::params(options.noLog);
    const QueryItems logging = co_await std::move(awaited);
    QueryItems query{{QStringLiteral("q"), q},
                     {QStringLiteral("limit"), QString::number(options.limit)}};
    query.append(scope.params());
    query.append({QStringLiteral("device"), device});
    query.append(logging);
    auto awaited2 = ResponseRules::search(
        http->get(HttpClient::apiUrl(QStringLiteral("search.php"), query), {}, kSearchTimeout,
                  context));
    const QJsonObject answer = co_await std::move(awaited2);
    co_return SearchResponse::fromJson(answer);
}

QCoro::Task<WordResponse> SearchApi::words(QString q, SearchScope scope, WordOptions options)
{
    // Held by the coroutine, so the client outlives this object until the answer is in.
    const std::shared_ptr<HttpClient> http = m_http;
    QueryItems query{{QStringLiteral("q"), q},
                     {QStringLiteral("mode"), wordModeName(options.mode)},
                     {QStringLiteral("page"), QString::number(options.page)},
                     {QStringLiteral("size"), QString::number(options.size)}};
    query.append(scope.params());
    auto awaited3 = ResponseRules::search(
        http->get(HttpClient::apiUrl(QStringLiteral("words.php"), query), {}, kWordsTimeout,
                  m_context));
    const QJsonObject answer = co_await std::move(awaited3);
    co_return WordResponse::fromJson(answer);
}

} // namespace lumora
