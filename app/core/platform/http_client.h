#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <utility>

class QHttpMultiPart;

namespace lumora {

using namespace std::chrono_literals;

// Ordered name/value pairs: query parameters and form fields keep the order they were given.
using QueryItems = QList<std::pair<QString, QString>>;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
};

// The request never produced an HTTP response.
class HttpFailure : public std::exception
{
public:
    enum class Kind { Timeout, Connection, Other };

    HttpFailure(Kind kind, QNetworkReply::NetworkError error, QString detail);
    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError error() const { return m_error; }
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_error;
    QString m_detail;
    QByteArray m_what;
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

    // The origin followed by /Lumora/api/ and the file.
    static QUrl apiUrl(const QString &file, const QueryItems &query = {});
    // A file directly at the origin.
    static QUrl originUrl(const QString &file, const QueryItems &query = {});
    static QByteArray encodeForm(const QueryItems &items);

    QCoro::Task<HttpResponse> get(QUrl url, Headers headers, std::chrono::milliseconds timeout);
    QCoro::Task<HttpResponse> postJson(QUrl url, QJsonObject body, Headers headers,
                                       std::chrono::milliseconds timeout);
    QCoro::Task<HttpResponse> postForm(QUrl url, QueryItems fields,
                                       std::chrono::milliseconds timeout);
    // Takes ownership of `multipart`.
    QCoro::Task<HttpResponse> postMultipart(QUrl url, QHttpMultiPart *multipart, Headers headers,
                                            std::chrono::milliseconds timeout);
    // GET from byte `from` on ("Range: bytes=from-"), handing each arrived piece to `onData`
    // instead of keeping the body. The time-out counts from the start.
    QCoro::Task<HttpResponse> getStreamed(QUrl url, qint64 from,
                                          std::function<bool(const QByteArray &)> onData,
                                          std::chrono::milliseconds timeout);

private:
    QCoro::Task<HttpResponse> finish(QNetworkReply *reply, std::chrono::milliseconds timeout,
                                     std::function<bool(const QByteArray &)> onData = {});

    QNetworkAccessManager m_nam;
};

} // namespace lumora
