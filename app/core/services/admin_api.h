#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <chrono>
#include <memory>

namespace lumora {

// The administrators' client of admin.php: the question log, groups, users and roles, a
// question's record and expected answers. Fails with AdminError.
class AdminApi
{
public:
    static constexpr std::chrono::milliseconds kTimeout{40000};

    static AdminApi &instance();

    // The question filters, in the order the screen offers them.
    static const QStringList &filters();
    // The filters the groups tab offers.
    static const QStringList &groupFilters();
    static const QStringList &roles();

    // The reads take the screen that shows them: it going away gives them up (RequestCancelled).
    QCoro::Task<QJsonObject> summary(RequestContext context = {});
    // {"rows": [...], "has_more": bool}
    QCoro::Task<QJsonObject> log(QString filter, int page, RequestContext context = {});
    // {"groups": [...], "pending": n}
    QCoro::Task<QJsonObject> groups(QString filter, RequestContext context = {});
    QCoro::Task<QJsonArray> users(RequestContext context = {});
    QCoro::Task<> setRole(qint64 userId, QString role);
    QCoro::Task<QJsonObject> entry(qint64 id, RequestContext context = {});
    // Gives the label of the test entry.
    QCoro::Task<QString> addTest(qint64 id, QString ref);

    AdminApi(const AdminApi &) = delete;
    AdminApi &operator=(const AdminApi &) = delete;

private:
    AdminApi();
    void reset();
    QCoro::Task<QJsonObject> send(QString action, QueryItems query, std::optional<QJsonObject> body,
                                  RequestContext context = {});

    std::shared_ptr<HttpClient> m_http;
};

// How the administration screens write figures and times.
namespace AdminFormat {

// The score × 100 rounded, then "%"; "—" for null or anything not a number.
QString percent(const QJsonValue &score);
// "2025-03-04T09:15:42…" → "2025-03-04 09:15".
QString logTime(const QString &iso);
// The record's form: "T" → " ", cut at the first ".".
QString entryTime(const QString &iso);
// A best score that is missing or below 0.62 marks a weakly answered question.
bool isWeak(const QJsonValue &topScore);
// The text form of any JSON value ("" for null).
QString text(const QJsonValue &value);
QStringList texts(const QJsonValue &list);

} // namespace AdminFormat

} // namespace lumora
