/*
 * Reads the signed-in user from the service's JSON, writes it back under the same keys, and
 * answers what the user is called and may do. Reading accepts any value for a field and falls back
 * to defaults, so it always yields a user. Rights derive from the role text alone, compared
 * exactly and with case.
 */
#include "lumora_user.h"

#include "json_read.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Accepts a number or a numeric text: 42.9 and " 42 " both give 42. Unparsable text, other types
// and non-finite values give 0.
qint64 accountNumber(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().trimmed().toDouble();
    if (!std::isfinite(number))
        return 0;
    // Any JSON number, truncated; out of range values are clamped.
    constexpr double kMax = 9007199254740992.0;
    // Clamping comes before the cast because an out-of-range double cannot be converted to qint64
    // safely. The bound is 2 to the power 53, up to which a double holds every whole number
    // exactly.
    return static_cast<qint64>(std::trunc(std::clamp(number, -kMax, kMax)));
}

} // namespace

QString LumoraUser::name() const
{
    return displayName.isEmpty() ? email : displayName;
}

bool LumoraUser::isAdmin() const
{
    return role == QLatin1String("admin");
}

// An admin counts as an editor too, so callers need not test both.
bool LumoraUser::isEditor() const
{
    return role == QLatin1String("editor") || isAdmin();
}

LumoraUser LumoraUser::fromJson(const QJsonObject &object)
{
    LumoraUser user;
    user.id = accountNumber(object.value(QLatin1String("id")));
    user.email = JsonRead::text(object.value(QLatin1String("email")));
    user.displayName = JsonRead::text(object.value(QLatin1String("display_name")));
    const QJsonValue methods = object.value(QLatin1String("methods"));
    if (methods.isArray()) {
        for (const QJsonValue &method : methods.toArray())
            user.methods.append(JsonRead::text(method));
    }
    const QJsonValue role = object.value(QLatin1String("role"));
    // Without this test a null role would read as an empty text and replace the default "user".
    if (!role.isUndefined() && !role.isNull())
        user.role = JsonRead::text(role);
    return user;
}

QJsonObject LumoraUser::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("email"), email},
            {QStringLiteral("display_name"), displayName},
            {QStringLiteral("methods"), QJsonArray::fromStringList(methods)},
            {QStringLiteral("role"), role}};
}

} // namespace lumora
