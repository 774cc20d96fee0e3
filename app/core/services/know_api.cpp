/*
 * Turns each operation on know.php into one authenticated request. Operations that take a
 * RequestContext go through getAction, the others through postAction; both first obtain the
 * headers, which need an access token, and then pass the reply through ResponseRules::know to get
 * a JSON object. list and history take an array out of that object, while discard, remove and
 * restore drop it. The HTTP client is the only state kept here, and a platform reset replaces it.
 */
#include "know_api.h"

#include "auth_service.h"
#include "platform/platform.h"
#include "platform/response_rules.h"
#include "platform/service_error.h"

namespace lumora {

namespace {

std::shared_ptr<HttpClient> newClient()
{
    // Requests in flight keep their pool; the last owner may be a reply's own finish.
    return {new HttpClient, [](HttpClient *c) { c->deleteLater(); }};
}

const QString kFile = QStringLiteral("know.php");

// An absent or null key is an empty list, but another type is an error, so a malformed answer is
// not taken for "no entries": {"docs": null} gives [], {"docs": {}} throws.
QJsonArray listOf(const QJsonObject &answer, const char *key)
{
    const QJsonValue v = answer.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw KnowError(QStringLiteral("server"));
    return v.toArray();
}

} // namespace

KnowApi &KnowApi::instance()
{
    static KnowApi api;
    // The static initialiser runs once, so the reset hook is registered once however often
    // instance() is called. The lambda needs no capture because api is static.
    static const bool hooked = [] {
        Platform::addResetHook([] { api.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return api;
}

KnowApi::KnowApi()
    : m_http(newClient())
{}

void KnowApi::reset()
{
    // Coroutines already under way hold their own shared pointer to the old client, so replacing
    // it here does not pull it from under them.
    m_http = newClient();
}

// The token is asked for again with every request and not kept here. Without one this throws
// before anything is sent to know.php.
QCoro::Task<Headers> KnowApi::headers()
{
    const std::optional<QString> token = co_await AuthService::instance().accessToken();
    if (!token)
        throw KnowError(QStringLiteral("not_logged_in"));
    co_return Headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()},
                      {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

QCoro::Task<QJsonObject> KnowApi::getAction(QueryItems query, RequestContext context)
{
    // Taken before the wait for the token: a reset during that wait changes m_http, and this
    // request still runs on the client it started with.
    const std::shared_ptr<HttpClient> http = m_http;
    auto asking = headers();
    const Headers h = co_await std::move(asking);
    // The context is handed to the HTTP request only; the wait for the headers above does not get
    // it.
    auto awaited = ResponseRules::know(http->get(HttpClient::apiUrl(kFile, query), h, kGetTimeout, context));
    co_return co_await std::move(awaited);
}

// The action travels in the query string and the fields in the JSON body, whereas getAction puts
// everything in the query string.
QCoro::Task<QJsonObject> KnowApi::postAction(QString action, QJsonObject body)
{
    const std::shared_ptr<HttpClient> http = m_http;
    auto asking = headers();
    const Headers h = co_await std::move(asking);
    const QUrl url = HttpClient::apiUrl(kFile, {{QStringLiteral("action"), action}});
    auto awaited = ResponseRules::know(http->postJson(url, std::move(body), h, kPostTimeout));
    co_return co_await std::move(awaited);
}

QCoro::Task<QJsonArray> KnowApi::list(RequestContext context)
{
    auto awaited = getAction({{QStringLiteral("action"), QStringLiteral("list")}}, context);
    const QJsonObject answer = co_await std::move(awaited);
    co_return listOf(answer, "docs");
}

QCoro::Task<QJsonObject> KnowApi::get(QString kind, QString slug, RequestContext context)
{
    auto awaited = getAction({{QStringLiteral("action"), QStringLiteral("get")},
                              {QStringLiteral("kind"), kind},
                              {QStringLiteral("slug"), slug}},
                             context);
    co_return co_await std::move(awaited);
}

// Optional fields are left out of the body, not sent as null or false. With no slug, no base and
// force false, the body holds just "kind" and "doc".
QCoro::Task<QJsonObject> KnowApi::save(QString kind, std::optional<QString> slug, QJsonObject doc,
                                       std::optional<QString> base, bool force)
{
    QJsonObject body{{QStringLiteral("kind"), kind}, {QStringLiteral("doc"), doc}};
    if (slug)
        body.insert(QStringLiteral("slug"), *slug);
    if (base)
        body.insert(QStringLiteral("base"), *base);
    if (force)
        body.insert(QStringLiteral("force"), true);
    auto awaited = postAction(QStringLiteral("save"), std::move(body));
    co_return co_await std::move(awaited);
}

QCoro::Task<QJsonObject> KnowApi::publish(QString kind, QString slug)
{
    auto awaited = postAction(QStringLiteral("publish"),
                              {{QStringLiteral("kind"), kind}, {QStringLiteral("slug"), slug}});
    co_return co_await std::move(awaited);
}

QCoro::Task<> KnowApi::discard(QString kind, QString slug)
{
    auto awaited = postAction(QStringLiteral("discard"),
                              {{QStringLiteral("kind"), kind}, {QStringLiteral("slug"), slug}});
    // The answer is not used, but awaiting it still passes a failure on to the caller.
    co_await std::move(awaited);
}

QCoro::Task<> KnowApi::remove(QString slug)
{
    // The kind is fixed, so this client can delete themes and no other kind of document.
    auto awaited = postAction(QStringLiteral("delete"), {{QStringLiteral("kind"), QStringLiteral("theme")},
                                                         {QStringLiteral("slug"), slug}});
    co_await std::move(awaited);
}

QCoro::Task<QJsonArray> KnowApi::history(QString kind, QString slug, RequestContext context)
{
    auto awaited = getAction({{QStringLiteral("action"), QStringLiteral("history")},
                              {QStringLiteral("kind"), kind},
                              {QStringLiteral("slug"), slug}},
                             context);
    const QJsonObject answer = co_await std::move(awaited);
    co_return listOf(answer, "versions");
}

// The id goes out alone as a JSON number, with no kind or slug beside it.
QCoro::Task<> KnowApi::restore(qint64 id)
{
    auto awaited = postAction(QStringLiteral("restore"), {{QStringLiteral("id"), id}});
    co_await std::move(awaited);
}

// The body carries the document itself and no slug, so the caller can pass content it has not
// saved.
QCoro::Task<QJsonObject> KnowApi::test(QString kind, QJsonObject doc, QString question)
{
    auto awaited = postAction(QStringLiteral("test"), {{QStringLiteral("kind"), kind},
                                                       {QStringLiteral("doc"), doc},
                                                       {QStringLiteral("question"), question}});
    co_return co_await std::move(awaited);
}

} // namespace lumora
