/*
 * Talks to one endpoint to list, upload, rename, delete and read the user's documents, and keeps
 * the list, the storage figures and the pages read so far. A request first obtains its headers,
 * which fails for a signed-out user, and the answer is parsed before shared state is touched.
 * Changes to the list or the figures end in changed(), while toc(), page() and search() leave both
 * alone and do not signal.
 */
#include "docs_api.h"

#include "auth_service.h"
#include "models/json_read.h"
#include "platform/platform.h"
#include "platform/response_rules.h"

#include <QJsonArray>

namespace lumora {

namespace {

std::shared_ptr<HttpClient> newClient()
{
    // Requests in flight keep their pool; the last owner may be a reply's own finish.
    return {new HttpClient, [](HttpClient *c) { c->deleteLater(); }};
}

const QString kFile = QStringLiteral("docs.php");

// A missing or null field reads as an empty list, while a value of another type fails: "docs":
// null gives no documents, "docs": {} throws "server".
QJsonArray listOf(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw DocsError(QStringLiteral("server"));
    return value.toArray();
}

UserDoc requiredDoc(const QJsonObject &answer)
{
    const QJsonValue doc = answer.value(QLatin1String("doc"));
    if (!doc.isObject())
        throw DocsError(QStringLiteral("server"));
    return UserDoc::fromJson(doc.toObject());
}

} // namespace

DocsApi &DocsApi::instance()
{
    // The object is not deleted here, so the pointer held by the reset hook stays good until the
    // program ends.
    static DocsApi *api = [] {
        auto *a = new DocsApi;
        Platform::addResetHook([a] { a->reset(); });
        return a;
    }();
    return *api;
}

DocsApi::DocsApi()
    : m_http(newClient())
{}

void DocsApi::reset()
{
    // Replacing the pointer leaves the old client to the requests that copied it; it goes when the
    // last of them lets go.
    m_http = newClient();
    m_docs.clear();
    m_used = 0;
    m_quota = kDefaultQuota;
    m_loaded = false;
    _pages.clear();
    emit changed();
}

// Throws "not_logged_in" before anything is sent. `json` is false for the multipart upload, whose
// Content-Type has to carry the part boundary and so cannot be the JSON one.
QCoro::Task<Headers> DocsApi::headers(bool json)
{
    const std::optional<QString> token = co_await AuthService::instance().accessToken();
    if (!token)
        throw DocsError(QStringLiteral("not_logged_in"));
    Headers h{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()}};
    if (json)
        h.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    co_return h;
}

QCoro::Task<> DocsApi::refresh()
{
    const Headers h = co_await headers(true);
    // The copied pointer keeps this client alive over the wait, even if reset() puts another in
    // its place. The other requests do the same.
    auto http = m_http;
    auto awaited = ResponseRules::docs(http->get(HttpClient::apiUrl(kFile), h, kListTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    QList<UserDoc> docs;
    for (const QJsonValue &v : listOf(answer.value(QLatin1String("docs"))))
        docs.append(UserDoc::fromJson(v.toObject()));
    // Without "used" the figure falls back to 0, without "quota" to the one known so far.
    // Everything is read before the members are assigned, so an answer that throws above leaves
    // the previous list in place.
    const qint64 used = DocJson::number(answer.value(QLatin1String("used")), 0);
    const qint64 quota = DocJson::number(answer.value(QLatin1String("quota")), m_quota);
    m_docs = std::move(docs);
    m_used = used;
    m_quota = quota;
    m_loaded = true;
    emit changed();
}

QCoro::Task<UserDoc> DocsApi::upload(QString filename, QByteArray bytes, Progress progress)
{
    const Headers h = co_await headers(false);
    auto http = m_http;
    MultipartPart part{QByteArrayLiteral("file"), filename,
                       QByteArrayLiteral("application/octet-stream"), std::move(bytes)};
    auto awaited = ResponseRules::docs(http->postMultipart(HttpClient::apiUrl(kFile), {part}, h,
                                                           kUploadTimeout, std::move(progress)));
    const QJsonObject answer = co_await std::move(awaited);
    const UserDoc doc = requiredDoc(answer);
    // Without a total in the answer, the file's size is added to the known one: 1000 used and a
    // document of 300 bytes give 1300. m_used is read after the wait, so an upload that finished
    // meanwhile is counted.
    const qint64 used = DocJson::number(answer.value(QLatin1String("used")), m_used + doc.bytes);
    m_docs.prepend(doc);
    m_used = used;
    emit changed();
    co_return doc;
}

QCoro::Task<> DocsApi::report(QString filename, qint64 bytes, QString reason)
{
    try {
        // Obtaining the headers is inside the try as well, so the report of a signed-out user is
        // dropped silently.
        const Headers h = co_await headers(true);
        auto http = m_http;
        const QJsonObject body{{QStringLiteral("action"), QStringLiteral("report")},
                               {QStringLiteral("filename"), filename},
                               {QStringLiteral("bytes"), bytes},
                               {QStringLiteral("reason"), reason}};
        auto awaited = http->postJson(HttpClient::apiUrl(kFile), body, h, kReportTimeout);
        co_await std::move(awaited);
    } catch (...) {
        // A report is a courtesy to the service; the user has already been told.
    }
}

QCoro::Task<> DocsApi::remove(UserDoc doc)
{
    const Headers h = co_await headers(true);
    auto http = m_http;
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("delete")},
                           {QStringLiteral("uid"), doc.uid}};
    auto awaited = ResponseRules::docs(
        http->postJson(HttpClient::apiUrl(kFile), body, h, HttpClient::kNoTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    const qint64 used = DocJson::number(answer.value(QLatin1String("used")), m_used - doc.bytes);
    // Local state changes after the answer has come, so an error thrown by the wait keeps the
    // document listed. Its cached pages go too, as nothing else drops them before a reset.
    m_docs.removeIf([&](const UserDoc &d) { return d.uid == doc.uid; });
    m_used = used;
    _pages.remove(doc.uid);
    emit changed();
}

QCoro::Task<> DocsApi::rename(UserDoc doc, QString title)
{
    const Headers h = co_await headers(true);
    auto http = m_http;
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("rename")},
                           {QStringLiteral("uid"), doc.uid},
                           {QStringLiteral("title"), title}};
    auto awaited = ResponseRules::docs(
        http->postJson(HttpClient::apiUrl(kFile), body, h, HttpClient::kNoTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    const UserDoc renamed = requiredDoc(answer);
    // The record sent back replaces the old one in place, so the list keeps its order; a document
    // no longer listed is not added again.
    for (UserDoc &d : m_docs)
        if (d.uid == doc.uid)
            d = renamed;
    emit changed();
}

QCoro::Task<std::pair<UserDoc, QList<DocPage>>> DocsApi::toc(QString uid, RequestContext context)
{
    const Headers h = co_await headers(true);
    auto http = m_http;
    auto awaited = ResponseRules::docs(
        http->get(HttpClient::apiUrl(kFile, {{QStringLiteral("uid"), uid}}), h, kListTimeout,
                  context));
    const QJsonObject answer = co_await std::move(awaited);
    const UserDoc doc = requiredDoc(answer);
    QList<DocPage> entries;
    for (const QJsonValue &v : listOf(answer.value(QLatin1String("toc")))) {
        const QJsonObject o = v.toObject();
        // A contents entry is a DocPage with an empty text. These stay out of the page cache,
        // where they would pass for pages already read.
        entries.append({static_cast<int>(DocJson::required(o.value(QLatin1String("page")))),
                        DocJson::heading(o.value(QLatin1String("heading"))), QString()});
    }
    co_return std::pair{doc, entries};
}

// None both for a document not read yet and for a page outside the blocks read.
std::optional<DocPage> DocsApi::cachedPage(const QString &uid, int n) const
{
    const auto doc = _pages.constFind(uid);
    if (doc == _pages.cend())
        return std::nullopt;
    const auto page = doc->constFind(n);
    if (page == doc->cend())
        return std::nullopt;
    return *page;
}

QCoro::Task<std::optional<DocPage>> DocsApi::page(QString uid, int n, RequestContext context)
{
    if (auto cached = cachedPage(uid, n))
        co_return cached;
    const Headers h = co_await headers(true);
    // The whole block is asked for, so neighbouring pages are cached too: page 23 gives
    // blockStart(23) = 21 and asks for 21 to 30.
    const int from = blockStart(n);
    auto http = m_http;
    auto awaited = ResponseRules::docs(
        http->get(HttpClient::apiUrl(kFile, {{QStringLiteral("uid"), uid},
                                             {QStringLiteral("from"), QString::number(from)},
                                             {QStringLiteral("to"), QString::number(from + kBlock - 1)}}),
                  h, kListTimeout, context));
    const QJsonObject answer = co_await std::move(awaited);
    QList<DocPage> pages;
    for (const QJsonValue &v : listOf(answer.value(QLatin1String("pages")))) {
        const QJsonObject o = v.toObject();
        pages.append({static_cast<int>(DocJson::required(o.value(QLatin1String("page")))),
                      DocJson::heading(o.value(QLatin1String("heading"))),
                      JsonRead::text(o.value(QLatin1String("text")))});
    }
    // Taken after the wait, since a reset or remove() during it could drop the entry and leave an
    // earlier reference dangling.
    auto &cache = _pages[uid];
    for (DocPage &p : pages)
        cache.insert(p.page, std::move(p));
    // Looked up again because the answer may lack page n; the caller then gets none, and the next
    // call asks the service again.
    co_return cachedPage(uid, n);
}

QCoro::Task<QList<DocHit>> DocsApi::search(QString uid, QString query, RequestContext context)
{
    const Headers h = co_await headers(true);
    auto http = m_http;
    auto awaited = ResponseRules::docs(http->get(
        HttpClient::apiUrl(kFile, {{QStringLiteral("uid"), uid}, {QStringLiteral("q"), query}}), h,
        kListTimeout, context));
    const QJsonObject answer = co_await std::move(awaited);
    QList<DocHit> hits;
    for (const QJsonValue &v : listOf(answer.value(QLatin1String("hits")))) {
        const QJsonObject o = v.toObject();
        hits.append({static_cast<int>(DocJson::required(o.value(QLatin1String("page")))),
                     DocJson::heading(o.value(QLatin1String("heading"))),
                     JsonRead::text(o.value(QLatin1String("snippet")))});
    }
    co_return hits;
}

} // namespace lumora
