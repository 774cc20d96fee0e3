/*
 * Sends the administration requests and shapes their answers for display. Each public call names
 * an action and hands it to send, which obtains the access token, builds the URL and passes the
 * reply through ResponseRules::admin; the caller then gets the whole object or the part it asked
 * for. Failures of the request or a refused answer arrive as AdminError. The AdminFormat functions
 * hold no state and turn loosely typed JSON values into text. The shared HTTP client is replaced
 * on reset, while a running request holds on to the one it began with.
 */
#include "admin_api.h"

#include "auth_service.h"
#include "platform/platform.h"
#include "platform/response_rules.h"
#include "platform/service_error.h"

#include <QJsonDocument>

#include <cmath>

namespace lumora {

namespace {

std::shared_ptr<HttpClient> newClient()
{
    // Requests in flight keep their pool; the last owner may be a reply's own finish.
    return {new HttpClient, [](HttpClient *c) { c->deleteLater(); }};
}

} // namespace

AdminApi &AdminApi::instance()
{
    static AdminApi api;
    // The initialiser of a local static runs once, so repeated calls do not add the hook again.
    static const bool hooked = [] {
        Platform::addResetHook([] { api.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return api;
}

AdminApi::AdminApi()
    : m_http(newClient())
{}

void AdminApi::reset()
{
    m_http = newClient();
}

const QStringList &AdminApi::filters()
{
    static const QStringList list{QStringLiteral("weak"), QStringLiteral("none"),
                                  QStringLiteral("more"), QStringLiteral("themes"),
                                  QStringLiteral("web"),  QStringLiteral("app"),
                                  QStringLiteral("all")};
    return list;
}

const QStringList &AdminApi::groupFilters()
{
    static const QStringList list{QStringLiteral("weak"), QStringLiteral("all")};
    return list;
}

const QStringList &AdminApi::roles()
{
    static const QStringList list{QStringLiteral("user"), QStringLiteral("editor"),
                                  QStringLiteral("admin")};
    return list;
}

// A body makes this a POST and its absence a GET. `context` is passed on for a GET alone.
QCoro::Task<QJsonObject> AdminApi::send(QString action, QueryItems query,
                                        std::optional<QJsonObject> body, RequestContext context)
{
    // Asked for on each call instead of being kept here; without a token nothing is sent.
    const std::optional<QString> token = co_await AuthService::instance().accessToken();
    if (!token)
        throw AdminError(QStringLiteral("not_logged_in"));
    // The action goes first, so a log request reads action=log&filter=weak&page=2.
    query.prepend({QStringLiteral("action"), action});
    const QUrl url = HttpClient::apiUrl(QStringLiteral("admin.php"), query);
    const Headers headers{
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    // Taken after the wait for the token, so a reset during that wait gives the new client; from
    // here on the copy keeps this client alive until the answer has been judged.
    const std::shared_ptr<HttpClient> http = m_http;
    if (body) {
        auto request = http->postJson(url, *body, headers, kTimeout);
        co_return co_await ResponseRules::admin(std::move(request));
    }
    auto request = http->get(url, headers, kTimeout, context);
    co_return co_await ResponseRules::admin(std::move(request));
}

QCoro::Task<QJsonObject> AdminApi::summary(RequestContext context)
{
    auto request = send(QStringLiteral("summary"), {}, std::nullopt, context);
    co_return co_await std::move(request);
}

QCoro::Task<QJsonObject> AdminApi::log(QString filter, int page, RequestContext context)
{
    auto request = send(QStringLiteral("log"),
                        {{QStringLiteral("filter"), filter},
                         {QStringLiteral("page"), QString::number(page)}},
                        std::nullopt, context);
    co_return co_await std::move(request);
}

QCoro::Task<QJsonObject> AdminApi::groups(QString filter, RequestContext context)
{
    auto request = send(QStringLiteral("groups"), {{QStringLiteral("filter"), filter}},
                        std::nullopt, context);
    co_return co_await std::move(request);
}

QCoro::Task<QJsonArray> AdminApi::users(RequestContext context)
{
    auto request = send(QStringLiteral("users"), {}, std::nullopt, context);
    const QJsonObject answer = co_await std::move(request);
    const QJsonValue users = answer.value(QLatin1String("users"));
    // A good answer without the list is treated as a server failure, not as an empty list.
    if (!users.isArray())
        throw AdminError(QStringLiteral("server"));
    QJsonArray out;
    // Elements that are not objects are skipped: [{"id":1},null,7] gives one user.
    for (const QJsonValue &u : users.toArray())
        if (u.isObject())
            out.append(u);
    co_return out;
}

// The answer holds nothing the caller needs; returning without an exception is the sign of
// success.
QCoro::Task<> AdminApi::setRole(qint64 userId, QString role)
{
    QJsonObject body{{QStringLiteral("user_id"), userId}, {QStringLiteral("role"), role}};
    auto request = send(QStringLiteral("set_role"), {}, body);
    co_await std::move(request);
}

QCoro::Task<QJsonObject> AdminApi::entry(qint64 id, RequestContext context)
{
    auto request = send(QStringLiteral("entry"), {{QStringLiteral("id"), QString::number(id)}},
                        std::nullopt, context);
    const QJsonObject answer = co_await std::move(request);
    // A missing or mistyped `entry` gives an empty object here, where users() would throw.
    co_return answer.value(QLatin1String("entry")).toObject();
}

QCoro::Task<QString> AdminApi::addTest(qint64 id, QString ref)
{
    QJsonObject body{{QStringLiteral("id"), id}, {QStringLiteral("ref"), ref}};
    auto request = send(QStringLiteral("add_test"), {}, body);
    const QJsonObject answer = co_await std::move(request);
    // Gives an empty text when the answer has no label.
    co_return AdminFormat::text(answer.value(QLatin1String("label")));
}

namespace AdminFormat {

QString percent(const QJsonValue &score)
{
    if (!score.isDouble())
        return QStringLiteral("—");
    // Rounds halves away from zero: 0.625 becomes 62.5 and then "63%".
    return QString::number(std::lround(score.toDouble() * 100)) + QLatin1Char('%');
}

QString logTime(const QString &iso)
{
    QString t = iso;
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    // Sixteen characters are exactly "YYYY-MM-DD HH:MM"; seconds and anything after them go. The
    // time zone is not converted.
    return t.left(16);
}

QString entryTime(const QString &iso)
{
    QString t = iso;
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // Cuts at the first dot, which removes the fraction and a zone mark behind it; without a dot
    // the text keeps its whole tail.
    return dot < 0 ? t : t.left(dot);
}

bool isWeak(const QJsonValue &topScore)
{
    // An entry without a numeric score counts as weak. The limit itself does not: 0.61 is weak,
    // 0.62 is not.
    return !topScore.isDouble() || topScore.toDouble() < 0.62;
}

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed as integers, since the default format keeps six significant
        // digits and would show 1234567 as "1.23457e+06". The bound keeps the cast well inside
        // qint64.
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8((value.isArray() ? QJsonDocument(value.toArray())
                                                  : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    default:
        // Null and missing values become an empty text.
        return {};
    }
}

QStringList texts(const QJsonValue &list)
{
    QStringList out;
    // A value that is not an array gives an empty list. A null element stays as an empty text, so
    // positions match the source.
    for (const QJsonValue &v : list.toArray())
        out << text(v);
    return out;
}

} // namespace AdminFormat

} // namespace lumora
