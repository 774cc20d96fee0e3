/*
 * Runs a cpp-httplib server on the loopback address and answers from what the test has scripted.
 * Each request is turned into a RecordedRequest and stored, then an answer is chosen by handler,
 * by script or as a 404, and finally sent with its delay or cut. The test and the server's threads
 * meet only in State, whose mutex guards the recorded requests, the scripts and the handler.
 */
#include "fake_service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QTcpServer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace lumora::test {

namespace {

// Decodes a query string or an url-encoded body, keeping order and duplicates. Only the first "="
// separates, so "x=1=2" has the value "1=2", and a name without "=" gets an empty value.
QList<std::pair<QString, QString>> splitPairs(const QByteArray &text)
{
    QList<std::pair<QString, QString>> out;
    // Splitting an empty text would give one empty part, and so a pair with an empty name.
    if (text.isEmpty())
        return out;
    for (const QByteArray &part : text.split('&')) {
        const qsizetype eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Plus signs become spaces before the percent decoding, so "a+b%2Bc" gives "a b+c"; the
        // other order would lose the real plus.
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

} // namespace

// The first match wins when a name is repeated. An absent name and one sent without a value both
// read as empty.
QString RecordedRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query)
        if (key == name)
            return value;
    return {};
}

// A body that is not valid JSON, or whose top level is not an object, gives an empty object.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QList<std::pair<QString, QString>> RecordedRequest::form() const
{
    return splitPairs(body);
}

ScriptedAnswer ScriptedAnswer::json(const QJsonObject &object, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return answer;
}

// Lives on the heap, so the server thread and the route handlers can hold a plain pointer to it
// until the destructor has joined the thread.
struct FakeService::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QList<RecordedRequest> requests;
    // Keyed by method and path without the query, such as "GET /items".
    QHash<QString, QList<ScriptedAnswer>> answers;
    std::function<ScriptedAnswer(const RecordedRequest &)> handler;
};

FakeService::FakeService()
    : m_state(std::make_unique<State>())
{
    auto *state = m_state.get();
    auto serve = [state](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest recorded;
        recorded.method = QString::fromStdString(req.method);
        // The raw target is split by hand, so the path keeps its percent escapes and the query its
        // order: "/a%20b?x=1" is recorded as path "/a%20b" with the pair x, 1.
        const QByteArray target = QByteArray::fromStdString(req.target);
        const qsizetype q = target.indexOf('?');
        recorded.path = QString::fromUtf8(q < 0 ? target : target.left(q));
        if (q >= 0)
            recorded.query = splitPairs(target.mid(q + 1));
        // A header sent more than once keeps only one of its values, since each insert replaces
        // the one before.
        for (const auto &[name, value] : req.headers)
            recorded.headers.insert(QString::fromStdString(name).toLower(),
                                    QString::fromStdString(value));
        recorded.body = QByteArray::fromStdString(req.body);
        for (const auto &[field, file] : req.files)
            recorded.parts.append({QString::fromStdString(file.name), QString::fromStdString(file.filename),
                                   QString::fromStdString(file.content_type),
                                   QByteArray::fromStdString(file.content)});

        ScriptedAnswer answer;
        {
            std::lock_guard lock(state->mutex);
            // Recorded before the delay below, so a test can see a request whose answer is still
            // held back.
            state->requests.append(recorded);
            const QString key = recorded.method + QLatin1Char(' ') + recorded.path;
            // The handler runs with the mutex held, so it must not call on(), requests() or other
            // locking methods of this object: the mutex is not recursive and the call would block
            // for good.
            if (state->handler) {
                answer = state->handler(recorded);
            } else if (auto it = state->answers.find(key); it != state->answers.end()
                                                            && !it->isEmpty()) {
                // With answers A and B queued, the first request gets A and all later ones get B.
                answer = it->size() > 1 ? it->takeFirst() : it->first();
            } else {
                answer = ScriptedAnswer::json(
                    {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("not_found")}},
                    404);
            }
        }
        // The lock is already released here, so a slow answer does not hold up other requests or
        // the test.
        if (answer.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
        res.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            res.set_header(name.toStdString(), value.toStdString());
        if (answer.exactBody || answer.cutAfter >= 0) {
            // The request object is the server's own; forgetting its ranges keeps the
            // library from answering them in our place.
            const_cast<httplib::Request &>(req).ranges.clear();
        }
        if (answer.cutAfter >= 0) {
            // The provider runs after this function has returned, so it needs its own copy of the
            // body.
            const std::string body = answer.body.toStdString();
            const size_t cut = std::min(body.size(), size_t(answer.cutAfter));
            // For a body of 10 bytes cut after 4, the length announced is 10. The first call
            // writes 4 bytes and returns true, the next one starts at offset 4 and returns false,
            // which ends the connection early. With a cut of 0 the first call already returns
            // false.
            res.set_content_provider(
                body.size(), answer.contentType.toStdString(),
                [body, cut](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset < cut)
                        sink.write(body.data() + offset, cut - offset);
                    // Past the cut: the connection is dropped.
                    return offset < cut;
                });
        } else {
            res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
        }
    };
    state->server.Get(".*", serve);
    state->server.Post(".*", serve);
    state->server.Put(".*", serve);
    state->server.Delete(".*", serve);
    // One request per connection: a connection kept alive by the client would hold stop()
    // for the whole keep-alive time-out.
    state->server.set_keep_alive_max_count(1);
    // A connection the client opened but never used (its request was dropped with the client)
    // would otherwise hold stop() for the whole read time-out of five seconds.
    state->server.set_read_timeout(1, 0);
    // Binding here, before the thread starts, makes the port known to origin() without locking;
    // the thread then only runs the blocking listen loop.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // The constructor returns only with the server running, so neither a first request nor an
    // early stop() can come too soon.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() ends the listen loop and the join waits for it, both before State is freed.
FakeService::~FakeService()
{
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

QUrl FakeService::origin() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

// Adds to the queue for this method and path; an earlier answer is not replaced.
void FakeService::on(const QString &method, const QString &path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->answers[method + QLatin1Char(' ') + path].append(std::move(answer));
}

void FakeService::onJson(const QString &method, const QString &path, const QJsonObject &object,
                         int status)
{
    on(method, path, ScriptedAnswer::json(object, status));
}

// An empty function switches back to the scripted answers.
void FakeService::setHandler(std::function<ScriptedAnswer(const RecordedRequest &)> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

QList<RecordedRequest> FakeService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Counts requests of any method, whatever their query.
int FakeService::count(const QString &path) const
{
    std::lock_guard lock(m_state->mutex);
    int n = 0;
    for (const auto &r : m_state->requests)
        n += r.path == path ? 1 : 0;
    return n;
}

// The server keeps running on the same port; unscripted requests get the 404 again.
void FakeService::clear()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
    m_state->answers.clear();
    m_state->handler = nullptr;
}

QUrl FakeService::refusingOrigin()
{
    // Bind, learn the port, let it go: nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace lumora::test
