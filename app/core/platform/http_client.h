#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace lumora {

class HttpTransport;
struct HttpRequest;

using namespace std::chrono_literals;

// Ordered name/value pairs: query parameters and form fields keep the order they were given.
using QueryItems = QList<std::pair<QString, QString>>;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
};

// One part of a multipart/form-data body.
struct MultipartPart
{
    QByteArray name;
    // Sent as the part's file name when not empty.
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// The request never produced an HTTP response. Defined here in full: the network module
// throws it and the program catches it.
class HttpFailure : public std::exception
{
public:
    enum class Kind { Timeout, Connection, Other };

    HttpFailure(Kind kind, QString detail)
        : m_kind(kind)
        , m_detail(std::move(detail))
    {
        static const char *names[] = {"timeout", "connection", "other"};
        m_what = QByteArray("HttpFailure(") + names[static_cast<int>(kind)] + ")";
    }
    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// The request was given up because what started it is gone, or the program is closing: there
// is nobody left to tell. Not a failure of the service, so no client turns it into one; it
// ends the waiting coroutines quietly.
class RequestCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "RequestCancelled"; }
};

// Whom a request belongs to: nobody, or an object (a screen) whose destruction gives the
// request up. Kept as a guarded pointer, so it may be carried across suspensions.
class RequestContext
{
public:
    RequestContext() = default;
    // Implicit, so that a screen passes `this`.
    RequestContext(QObject *owner)
        : m_owner(owner)
        , m_owned(owner != nullptr)
    {}
    QObject *owner() const { return m_owner.data(); }
    // Had an owner, which is destroyed by now.
    bool gone() const { return m_owned && m_owner.isNull(); }

private:
    QPointer<QObject> m_owner;
    bool m_owned = false;
};

// A streamed GET: the pieces go to `onData` instead of the body.
struct StreamedGet
{
    // Asks for the bytes from here on ("Range: bytes=from-") when above 0.
    qint64 from = 0;
    // The status and the announced length (-1 when none), before the first piece.
    std::function<void(int status, qint64 contentLength)> onHead;
    // False stops the download (a failure).
    std::function<bool(const QByteArray &)> onData;
    // How long the answer may take to begin.
    std::chrono::milliseconds headTimeout{0};
    // How long the body may stay without data once it has begun; 0 for no limit.
    std::chrono::milliseconds idleTimeout{0};
};

// One per client: its own connection pool. Every send form of the service lives here; judging
// the answer is the client's business.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    // No time-out at all.
    static constexpr std::chrono::milliseconds kNoTimeout{0};

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The origin followed by /Lumora/api/ and the file.
    static QUrl apiUrl(const QString &file, const QueryItems &query = {});
    // A file directly at the origin.
    static QUrl originUrl(const QString &file, const QueryItems &query = {});
    static QByteArray encodeForm(const QueryItems &items);

    // A request given a `context` is aborted when that object is destroyed (a screen that goes
    // away) and then fails with RequestCancelled; so is every pending request when the client
    // goes or the program closes.
    QCoro::Task<HttpResponse> get(QUrl url, Headers headers, std::chrono::milliseconds timeout,
                                  RequestContext context = {});
    QCoro::Task<HttpResponse> postJson(QUrl url, QJsonObject body, Headers headers,
                                       std::chrono::milliseconds timeout);
    QCoro::Task<HttpResponse> postForm(QUrl url, QueryItems fields,
                                       std::chrono::milliseconds timeout);
    QCoro::Task<HttpResponse> postMultipart(QUrl url, QList<MultipartPart> parts, Headers headers,
                                            std::chrono::milliseconds timeout,
                                            std::function<void(qint64, qint64)> onProgress = {});
    // GET from byte `from` on ("Range: bytes=from-"), handing each arrived piece to `onData`
    // instead of keeping the body. The time-out counts from the start.
    QCoro::Task<HttpResponse> getStreamed(QUrl url, qint64 from,
                                          std::function<bool(const QByteArray &)> onData,
                                          std::chrono::milliseconds timeout);
    QCoro::Task<HttpResponse> getStreamed(QUrl url, StreamedGet stream);

private:
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Made with the first request. Throws HttpFailure when the network module is missing.
    HttpTransport &transport();

    std::unique_ptr<HttpTransport> m_transport;
    bool m_closing = false;
};

} // namespace lumora
