#include "http_client.h"

#include "platform.h"

#include <QCoro/QCoroNetworkReply>

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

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

HttpFailure::Kind classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailure::Kind::Connection;
    default:
        return HttpFailure::Kind::Other;
    }
}

QNetworkRequest makeRequest(const QUrl &url, const Headers &headers)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

} // namespace

HttpFailure::HttpFailure(Kind kind, QNetworkReply::NetworkError error, QString detail)
    : m_kind(kind)
    , m_error(error)
    , m_detail(std::move(detail))
{
    static const char *names[] = {"timeout", "connection", "other"};
    m_what = QByteArray("HttpFailure(") + names[static_cast<int>(kind)] + ")";
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{
    m_nam.setAutoDeleteReplies(false);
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

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, Headers headers,
                                          std::chrono::milliseconds timeout)
{
    co_return co_await finish(m_nam.get(makeRequest(url, headers)), timeout);
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QJsonObject body, Headers headers,
                                               std::chrono::milliseconds timeout)
{
    QNetworkRequest request = makeRequest(url, headers);
    if (!request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    co_return co_await finish(
        m_nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)), timeout);
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, QueryItems fields,
                                               std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    co_return co_await finish(m_nam.post(request, encodeForm(fields)), timeout);
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(QUrl url, QHttpMultiPart *multipart,
                                                    Headers headers,
                                                    std::chrono::milliseconds timeout)
{
    QNetworkReply *reply = m_nam.post(makeRequest(url, headers), multipart);
    multipart->setParent(reply);
    co_return co_await finish(reply, timeout);
}

QCoro::Task<HttpResponse> HttpClient::getStreamed(QUrl url, qint64 from,
                                                  std::function<bool(const QByteArray &)> onData,
                                                  std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    if (from > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
    co_return co_await finish(m_nam.get(request), timeout, std::move(onData));
}

QCoro::Task<HttpResponse> HttpClient::finish(QNetworkReply *rawReply,
                                             std::chrono::milliseconds timeout,
                                             std::function<bool(const QByteArray &)> onData)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        rawReply, [](QNetworkReply *r) { r->deleteLater(); });
    bool timedOut = false;
    bool refusedData = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, rawReply, [&timedOut, rawReply] {
        timedOut = true;
        rawReply->abort();
    });
    if (timeout > 0ms)
        timer.start(timeout);
    if (onData) {
        QObject::connect(rawReply, &QIODevice::readyRead, rawReply, [&, rawReply] {
            // Only a successful answer streams; an error page stays in the body.
            const int code = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (refusedData || code < 200 || code >= 300)
                return;
            if (!onData(rawReply->readAll())) {
                refusedData = true;
                rawReply->abort();
            }
        });
    }

    if (!rawReply->isFinished())
        co_await qCoro(rawReply).waitForFinished(std::chrono::milliseconds(-1));
    timer.stop();

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut)
        throw HttpFailure(HttpFailure::Kind::Timeout, QNetworkReply::TimeoutError,
                          QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    if (!status.isValid() || refusedData)
        throw HttpFailure(classify(rawReply->error()), rawReply->error(), rawReply->errorString());

    HttpResponse response;
    response.status = status.toInt();
    if (onData && response.status >= 200 && response.status < 300) {
        const QByteArray rest = rawReply->readAll();
        if (!rest.isEmpty() && !onData(rest))
            throw HttpFailure(HttpFailure::Kind::Other, QNetworkReply::OperationCanceledError,
                              QStringLiteral("the received data could not be kept"));
    } else {
        response.body = rawReply->readAll();
    }
    co_return response;
}

} // namespace lumora
