#include "http_client.h"

#include "http_transport.h"
#include "localization.h"
#include "platform.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace lumora {

namespace {

QString encodeQuery(const QueryItems &items)
{
    return QString::fromLatin1(HttpClient::encodeForm(items));
}

QUrl withQuery(QString base, const QueryItems &query)
{
    QUrl url(base);
    if (!query.isEmpty())
        url.setQuery(encodeQuery(query), QUrl::StrictMode);
    return url;
}

bool hasHeader(const Headers &headers, const QByteArray &name)
{
    return std::any_of(headers.cbegin(), headers.cend(), [&name](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Clients that hold a transport. The transports go with the application: the network module
// was loaded after the shared instances that hold clients were made, so its globals would be
// gone before those instances are destroyed at exit.
QSet<HttpClient *> &clientsWithTransport()
{
    // Never destroyed: clients destroyed at exit still look into it.
    static auto *clients = new QSet<HttpClient *>;
    return *clients;
}

bool &closing()
{
    static bool closed = false;
    return closed;
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{}

HttpClient::~HttpClient()
{
    // The transport's destructor cancels what is pending, and whoever waited runs on at once,
    // while this client still stands; what they ask of it now goes nowhere.
    m_closing = true;
    m_transport.reset();
    clientsWithTransport().remove(this);
}

HttpTransport &HttpClient::transport()
{
    if (!m_transport) {
        // Nothing new goes out once the program or this client is closing; it would never be
        // answered.
        if (closing() || m_closing)
            throw RequestCancelled();
        m_transport = HttpTransport::create();
        static const bool releasedWithTheApplication = [] {
            qAddPostRoutine([] {
                closing() = true;
                // Releasing a transport ends its pending requests, and whoever waited on them
                // runs on at once: take the set apart before touching it again.
                while (!clientsWithTransport().isEmpty()) {
                    const QSet<HttpClient *> clients = std::exchange(clientsWithTransport(), {});
                    for (HttpClient *client : clients)
                        client->m_transport.reset();
                }
            });
            return true;
        }();
        Q_UNUSED(releasedWithTheApplication);
        clientsWithTransport().insert(this);
    }
    return *m_transport;
}

QUrl HttpClient::apiUrl(const QString &file, const QueryItems &query)
{
    return withQuery(Platform::config().origin.toString() + QStringLiteral("/Lumora/api/") + file,
                     query);
}

QUrl HttpClient::originUrl(const QString &file, const QueryItems &query)
{
    return withQuery(Platform::config().origin.toString() + QLatin1Char('/') + file, query);
}

QByteArray HttpClient::encodeForm(const QueryItems &items)
{
    QByteArray out;
    for (const auto &[name, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // The service words its messages in the language the interface speaks.
    if (!hasHeader(request.headers, "Accept-Language"))
        request.headers.append({"Accept-Language", Localization::instance().language().toLatin1()});
    // In the coroutine, so that a missing network module fails the request, not the call.
    if (request.context.gone())
        throw RequestCancelled();
    auto sent = transport().send(std::move(request));
    co_return co_await std::move(sent);
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, Headers headers,
                                          std::chrono::milliseconds timeout,
                                          RequestContext context)
{
    return send({.url = std::move(url),
                 .headers = std::move(headers),
                 .timeout = timeout,
                 .context = std::move(context)});
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QJsonObject body, Headers headers,
                                               std::chrono::milliseconds timeout)
{
    if (!hasHeader(headers, "Content-Type"))
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return send({.method = HttpRequest::Method::Post,
                 .url = std::move(url),
                 .headers = std::move(headers),
                 .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
                 .timeout = timeout});
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, QueryItems fields,
                                               std::chrono::milliseconds timeout)
{
    return send({.method = HttpRequest::Method::Post,
                 .url = std::move(url),
                 .headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
                 .body = encodeForm(fields),
                 .timeout = timeout});
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(QUrl url, QList<MultipartPart> parts,
                                                    Headers headers,
                                                    std::chrono::milliseconds timeout,
                                                    std::function<void(qint64, qint64)> onProgress)
{
    return send({.method = HttpRequest::Method::Post,
                 .url = std::move(url),
                 .headers = std::move(headers),
                 .parts = std::move(parts),
                 .timeout = timeout,
                 .onUploadProgress = std::move(onProgress)});
}

QCoro::Task<HttpResponse> HttpClient::getStreamed(QUrl url, qint64 from,
                                                  std::function<bool(const QByteArray &)> onData,
                                                  std::chrono::milliseconds timeout)
{
    return send({.url = std::move(url),
                 .rangeFrom = from,
                 .onData = std::move(onData),
                 .timeout = timeout});
}

QCoro::Task<HttpResponse> HttpClient::getStreamed(QUrl url, StreamedGet stream)
{
    return send({.url = std::move(url),
                 .rangeFrom = stream.from,
                 .onData = std::move(stream.onData),
                 .onHead = std::move(stream.onHead),
                 .timeout = stream.headTimeout,
                 .idleTimeout = stream.idleTimeout});
}

} // namespace lumora
