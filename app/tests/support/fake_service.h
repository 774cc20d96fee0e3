#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace lumora::test {

struct RecordedRequest
{
    QString method;
    QString path;
    QList<std::pair<QString, QString>> query; // in the order sent
    QHash<QString, QString> headers;          // names in lower case
    QByteArray body;
    // The parts of a multipart/form-data body: field name, file name, content type, data.
    struct Part
    {
        QString name;
        QString fileName;
        QString contentType;
        QByteArray data;
    };
    QList<Part> parts;

    QString queryValue(const QString &name) const;
    QJsonObject json() const;
    // Form fields of an url-encoded body, in order.
    QList<std::pair<QString, QString>> form() const;
};

struct ScriptedAnswer
{
    int status = 200;
    QByteArray body;
    // Labelled as the reference service labels its JSON; cpp-httplib then sends it
    // uncompressed, as the service does, instead of brotli at its slowest setting.
    QByteArray contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    // Extra response headers.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Sent exactly as given even to a Range request (the HTTP library would otherwise cut the
    // asked range out of the body and answer 206 itself).
    bool exactBody = false;
    // When 0 or more: announces the whole body's length, sends only this many bytes and
    // drops the connection (implies `exactBody`).
    qint64 cutAfter = -1;

    static ScriptedAnswer json(const QJsonObject &object, int status = 200);
};

// A loopback HTTP server in its own thread with scripted answers; it records every request
// so that a test can check the exact wire form.
class FakeService
{
public:
    FakeService();
    ~FakeService();

    QUrl origin() const;

    // Answers for METHOD PATH are taken in order; the last one repeats.
    void on(const QString &method, const QString &path, ScriptedAnswer answer);
    void onJson(const QString &method, const QString &path, const QJsonObject &object,
                int status = 200);
    // Decides every answer itself; takes precedence over `on`.
    void setHandler(std::function<ScriptedAnswer(const RecordedRequest &)> handler);

    QList<RecordedRequest> requests() const;
    int count(const QString &path) const;
    void clear();

    // An origin on which nothing listens.
    static QUrl refusingOrigin();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lumora::test
