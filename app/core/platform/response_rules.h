#pragma once

#include "http_client.h"
#include "service_error.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>

#include <optional>

namespace lumora {

// How each kind of client judges an answer of the study service. Each takes the request as it
// was sent and gives the JSON object of a good answer or fails with the client's error record.
namespace ResponseRules {

// The body as a JSON object, or none when it is anything else.
std::optional<QJsonObject> jsonObject(const QByteArray &body);
// `ok` is exactly true.
bool isOk(const QJsonObject &object);
// The answer's `error` text, or `fallback` when there is none.
QString errorCode(const QJsonObject &object, const QString &fallback = QStringLiteral("server"));

// BibleApi: time-out "timeout", any other failure "offline"; not an object, a status other
// than 200 or `ok` not true: "server".
QCoro::Task<QJsonObject> bible(QCoro::Task<HttpResponse> request);

// SearchApi: time-out "timeout", connection failure "offline", other failures unchanged;
// not an object "server", status 503 "busy", then 200 with `ok` or "server".
QCoro::Task<QJsonObject> search(QCoro::Task<HttpResponse> request);

// DocsApi: the status is not looked at; `ok` or DocsError with `error`/"server"; failures of
// the request unchanged.
QCoro::Task<QJsonObject> docs(QCoro::Task<HttpResponse> request);

// KnowApi / AdminApi: any failure "network"; not an object "server"; `ok` or the `error`.
QCoro::Task<QJsonObject> know(QCoro::Task<HttpResponse> request);
QCoro::Task<QJsonObject> admin(QCoro::Task<HttpResponse> request);

// AuthService: any failure "network"; not an object "server"; `ok` or AuthException with the
// `error` and the optional `message`.
QCoro::Task<QJsonObject> auth(QCoro::Task<HttpResponse> request);

// SyncService: any failure "network"; `ok` not true (or not an object) "server".
QCoro::Task<QJsonObject> sync(QCoro::Task<HttpResponse> request);

// FeedbackApi, SearchLog: every failure swallowed; the object of a good answer or none.
QCoro::Task<std::optional<QJsonObject>> quiet(QCoro::Task<HttpResponse> request);

// VelmarUpdater: status 200 and `ok`, or none on anything else.
QCoro::Task<std::optional<QJsonObject>> updater(QCoro::Task<HttpResponse> request);

} // namespace ResponseRules

} // namespace lumora
