/*
 * Turns a pending request into the JSON object of a good answer, or into the failure its client
 * reports. The rules share one path: await the task, translate a transport failure where the
 * client wants that, parse the body, then check `ok`. They differ in whether the HTTP status
 * counts and in how much of the service's own error text survives. The throwing rules leave the
 * outcome to the caller, while quiet and updater turn failures into an empty optional.
 */
#include "response_rules.h"

#include "json_text.h"

#include <QDebug>

namespace lumora::ResponseRules {

namespace {

// Knowledge and administration judge alike and differ only in their error record.
template<typename Error>
QCoro::Task<QJsonObject> lenientBearer(QCoro::Task<HttpResponse> request)
{
    // Declared outside the try so that the try guards the wait alone; errors thrown further down
    // keep their own code instead of becoming "network".
    HttpResponse response;
    try {
        response = co_await std::move(request);
    } catch (const HttpFailure &) {
        throw Error(QStringLiteral("network"));
    }
    const auto object = jsonObject(response.body);
    if (!object)
        throw Error(QStringLiteral("server"));
    // The status plays no part: an answer with status 403 and the body
    // {"ok":false,"error":"forbidden"} fails with the code "forbidden".
    if (!isOk(*object))
        throw Error(errorCode(*object));
    co_return *object;
}

} // namespace

std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    return JsonText::object(body);
}

bool isOk(const QJsonObject &object)
{
    const QJsonValue ok = object.value(QLatin1String("ok"));
    // A missing `ok`, the number 1 and the text "true" are all refused, because the type is
    // checked before the value.
    return ok.isBool() && ok.toBool();
}

QString errorCode(const QJsonObject &object, const QString &fallback)
{
    const QJsonValue error = object.value(QLatin1String("error"));
    // An empty text counts as no error code, and so does another type: {"error":42} gives the
    // fallback.
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    return fallback;
}

// The task is taken by value, so this coroutine's frame owns it for the whole wait.
QCoro::Task<QJsonObject> bible(QCoro::Task<HttpResponse> request)
{
    HttpResponse response;
    try {
        response = co_await std::move(request);
    } catch (const HttpFailure &failure) {
        throw SearchException(failure.kind() == HttpFailure::Kind::Timeout
                                  ? QStringLiteral("timeout")
                                  : QStringLiteral("offline"));
    }
    const auto object = jsonObject(response.body);
    // The object is tested first because isOk dereferences it. The service's own `error` text is
    // dropped here; callers see "server".
    if (!object || response.status != 200 || !isOk(*object))
        throw SearchException(QStringLiteral("server"));
    co_return *object;
}

QCoro::Task<QJsonObject> search(QCoro::Task<HttpResponse> request)
{
    HttpResponse response;
    try {
        response = co_await std::move(request);
    } catch (const HttpFailure &failure) {
        if (failure.kind() == HttpFailure::Kind::Timeout)
            throw SearchException(QStringLiteral("timeout"));
        if (failure.kind() == HttpFailure::Kind::Connection)
            throw SearchException(QStringLiteral("offline"));
        // Rethrows the original exception, so its kind and detail reach the caller intact.
        throw;
    }
    const auto object = jsonObject(response.body);
    if (!object)
        throw SearchException(QStringLiteral("server"));
    // Comes after the object test, so a 503 with an HTML body is "server" and only one with a JSON
    // object is "busy". It comes before the `ok` test, which would otherwise report "server".
    if (response.status == 503)
        throw SearchException(QStringLiteral("busy"));
    if (response.status != 200 || !isOk(*object))
        throw SearchException(QStringLiteral("server"));
    co_return *object;
}

QCoro::Task<QJsonObject> docs(QCoro::Task<HttpResponse> request)
{
    // Left unguarded on purpose of the rule: an HttpFailure passes through as it is.
    const HttpResponse response = co_await std::move(request);
    const auto object = jsonObject(response.body);
    if (!object)
        throw DocsError(QStringLiteral("server"));
    if (!isOk(*object))
        throw DocsError(errorCode(*object));
    co_return *object;
}

QCoro::Task<QJsonObject> know(QCoro::Task<HttpResponse> request)
{
    co_return co_await lenientBearer<KnowError>(std::move(request));
}

QCoro::Task<QJsonObject> admin(QCoro::Task<HttpResponse> request)
{
    co_return co_await lenientBearer<AdminError>(std::move(request));
}

QCoro::Task<QJsonObject> auth(QCoro::Task<HttpResponse> request)
{
    HttpResponse response;
    try {
        response = co_await std::move(request);
    } catch (const HttpFailure &) {
        throw AuthException(QStringLiteral("network"));
    }
    const auto object = jsonObject(response.body);
    if (!object)
        throw AuthException(QStringLiteral("server"));
    if (!isOk(*object)) {
        // A `message` that is not text becomes an empty string, and the error code is still
        // reported.
        const QJsonValue message = object->value(QLatin1String("message"));
        throw AuthException(errorCode(*object), message.isString() ? message.toString() : QString());
    }
    co_return *object;
}

QCoro::Task<QJsonObject> sync(QCoro::Task<HttpResponse> request)
{
    HttpResponse response;
    try {
        response = co_await std::move(request);
    } catch (const HttpFailure &) {
        throw SyncError(QStringLiteral("network"));
    }
    const auto object = jsonObject(response.body);
    // The service's `error` is not passed on, which keeps SyncError to the two codes "network" and
    // "server".
    if (!object || !isOk(*object))
        throw SyncError(QStringLiteral("server"));
    co_return *object;
}

QCoro::Task<std::optional<QJsonObject>> quiet(QCoro::Task<HttpResponse> request)
{
    // The catch-all below also swallows a cancelled request, so the caller cannot tell it from a
    // refused answer.
    try {
        const HttpResponse response = co_await std::move(request);
        const auto object = jsonObject(response.body);
        if (object && isOk(*object))
            co_return object;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> updater(QCoro::Task<HttpResponse> request)
{
    // A check never fails; a failure is only written to the debug log.
    const auto failed = [](const QString &why) {
        qDebug().noquote() << QStringLiteral("[VelmarUpdater] verificare eșuată: ") + why;
    };
    // A cancellation has a handler of its own ahead of the general one, which keeps it out of the
    // log.
    try {
        const HttpResponse response = co_await std::move(request);
        // Another status ends the check without a log line, before the body is parsed. An object
        // whose `ok` is not true also ends silently, at the last return.
        if (response.status != 200)
            co_return std::nullopt;
        const auto object = jsonObject(response.body);
        if (!object)
            failed(QStringLiteral("răspunsul nu e un obiect JSON"));
        else if (isOk(*object))
            co_return object;
    } catch (const HttpFailure &failure) {
        failed(QString::fromUtf8(failure.what()) + QLatin1Char(' ') + failure.detail());
    } catch (const RequestCancelled &) {
        // Given up, not failed.
    } catch (const std::exception &failure) {
        failed(QString::fromUtf8(failure.what()));
    }
    co_return std::nullopt;
}

} // namespace lumora::ResponseRules
