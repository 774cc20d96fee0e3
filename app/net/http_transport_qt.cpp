// The network module: HttpTransport on the toolkit's network stack. Built as a library of its
// own and loaded with the first request (see HttpTransport::create).
#include "platform/http_transport.h"

#include <QCoro/QCoroTask>

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHash>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace lumora {

namespace {

using namespace std::chrono_literals;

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

QHttpMultiPart *multipartOf(const QList<MultipartPart> &parts)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const MultipartPart &part : parts) {
        QHttpPart item;
        QByteArray disposition = "form-data; name=\"" + part.name + '"';
        if (!part.fileName.isEmpty())
            disposition += "; filename=\"" + part.fileName.toUtf8() + '"';
        item.setRawHeader("Content-Disposition", disposition);
        if (!part.contentType.isEmpty())
            item.setRawHeader("Content-Type", part.contentType);
        item.setBody(part.data);
        multipart->append(item);
    }
    return multipart;
}

// Waits for the end of a reply and resumes within the signal itself. QCoro's own awaiters
// resume from a later turn of the event loop, which never comes once the program is closing,
// so an abort then would leave the waiting frame suspended for ever.
class Finished
{
public:
    explicit Finished(QNetworkReply *reply)
        : m_reply(reply)
    {}
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_connection = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this, waiting] {
            QObject::disconnect(m_connection);
            // Nothing of this awaiter is touched after: the frame may end in there.
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply *m_reply;
    QMetaObject::Connection m_connection;
};

class QtHttpTransport final : public HttpTransport
{
public:
    QtHttpTransport() { m_nam.setAutoDeleteReplies(false); }

    ~QtHttpTransport() override
    {
        // Each abort resumes its waiting coroutine at once, which takes the reply off the list.
        while (!m_pending.isEmpty()) {
            QNetworkReply *reply = m_pending.constBegin().key();
            *m_pending.constBegin().value() = true;
            reply->abort();
            m_pending.remove(reply);
        }
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.context.gone())
            throw RequestCancelled();
        QNetworkRequest wire(request.url);
        for (const auto &[name, value] : request.headers)
            wire.setRawHeader(name, value);
        if (request.rangeFrom > 0)
            wire.setRawHeader("Range", "bytes=" + QByteArray::number(request.rangeFrom) + '-');
        QNetworkReply *reply = nullptr;
        if (request.method == HttpRequest::Method::Get) {
            reply = m_nam.get(wire);
        } else if (!request.parts.isEmpty()) {
            QHttpMultiPart *multipart = multipartOf(request.parts);
            reply = m_nam.post(wire, multipart);
            multipart->setParent(reply);
        } else {
            reply = m_nam.post(wire, request.body);
        }
        if (request.onUploadProgress)
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                             [progress = std::move(request.onUploadProgress)](qint64 sent,
                                                                              qint64 total) {
                                 if (total > 0)
                                     progress(sent, total);
                             });
        auto finished = finish(reply, request.timeout, request.idleTimeout,
                               std::move(request.onHead), std::move(request.onData),
                               std::move(request.context));
        co_return co_await std::move(finished);
    }

private:
    QCoro::Task<HttpResponse> finish(QNetworkReply *rawReply, std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds idleTimeout,
                                     std::function<void(int, qint64)> onHead,
                                     std::function<bool(const QByteArray &)> onData,
                                     RequestContext context)
    {
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            rawReply, [](QNetworkReply *r) { r->deleteLater(); });
        bool cancelled = false;
        m_pending.insert(rawReply, &cancelled);
        // Off the list however the frame ends; the transport outlives every frame it started.
        const auto unlisted = qScopeGuard([this, rawReply] { m_pending.remove(rawReply); });
        // Receives every signal this frame listens to: gone with the frame, so that none of them
        // reaches its locals afterwards (the reply may still tell of its end after finished()).
        QObject watch;
        if (QObject *owner = context.owner()) {
            QObject::connect(owner, &QObject::destroyed, &watch, [&cancelled, &watch, rawReply] {
                cancelled = true;
                // Not from inside the owner's destructor: a widget tells of its end before
                // its guarded pointers read null, and the waiting screen code would run on
                // as if it were still there.
                QMetaObject::invokeMethod(&watch, [rawReply] { rawReply->abort(); },
                                          Qt::QueuedConnection);
            });
        }
        bool timedOut = false;
        bool refusedData = false;
        // With the reply, not in this frame: the abort below may end the frame while the timer
        // is still emitting.
        auto *timer = new QTimer(rawReply);
        const auto stopped = qScopeGuard([timer] {
            timer->stop();
            timer->disconnect();
        });
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &watch, [&timedOut, rawReply] {
            timedOut = true;
            rawReply->abort();
        });
        if (timeout > 0ms)
            timer->start(timeout);
        bool headSeen = false;
        // Once the answer has begun, a long download is judged by its silences, not its length.
        auto began = [&, rawReply] {
            if (headSeen)
                return;
            headSeen = true;
            if (idleTimeout > 0ms)
                timer->start(idleTimeout);
            if (onHead) {
                const QVariant length = rawReply->header(QNetworkRequest::ContentLengthHeader);
                onHead(rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                       length.isValid() ? length.toLongLong() : -1);
            }
        };
        QObject::connect(rawReply, &QNetworkReply::metaDataChanged, &watch, [&, rawReply] {
            if (rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                began();
        });
        if (onData) {
            // Small pieces: each is written on the UI thread, which must stay responsive while
            // a large file streams in.
            rawReply->setReadBufferSize(64 * 1024);
            QObject::connect(rawReply, &QIODevice::readyRead, &watch, [&, rawReply] {
                began();
                if (headSeen && idleTimeout > 0ms)
                    timer->start(idleTimeout);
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

        Finished ended(rawReply);
        co_await ended;
        timer->stop();

        const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (cancelled)
            throw RequestCancelled();
        if (timedOut)
            throw HttpFailure(HttpFailure::Kind::Timeout,
                              headSeen && idleTimeout > 0ms
                                  ? QStringLiteral("no data for %1 ms").arg(idleTimeout.count())
                                  : QStringLiteral("no answer within %1 ms").arg(timeout.count()));
        if (!status.isValid() || refusedData)
            throw HttpFailure(classify(rawReply->error()), rawReply->errorString());

        if (!headSeen && onHead) {
            began();
            timer->stop();
        }
        HttpResponse response;
        response.status = status.toInt();
        if (onData && response.status >= 200 && response.status < 300) {
            const QByteArray rest = rawReply->readAll();
            if (!rest.isEmpty() && !onData(rest))
                throw HttpFailure(HttpFailure::Kind::Other,
                                  QStringLiteral("the received data could not be kept"));
            // A body cut off on the way: what arrived is kept, the request still failed.
            if (rawReply->error() != QNetworkReply::NoError)
                throw HttpFailure(classify(rawReply->error()), rawReply->errorString());
        } else {
            response.body = rawReply->readAll();
        }
        co_return response;
    }

    QNetworkAccessManager m_nam;
    // The replies still awaited, each with the flag that tells its frame it was given up.
    QHash<QNetworkReply *, bool *> m_pending;
};

} // namespace

} // namespace lumora

extern "C" Q_DECL_EXPORT lumora::HttpTransport *lumora_create_http_transport()
{
    return new lumora::QtHttpTransport;
}
