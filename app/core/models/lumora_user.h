#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lumora {

// The signed-in user as the service describes it.
struct LumoraUser
{
    qint64 id = 0;
    QString email;
    QString displayName;
    // "velmar" means the maker's account is linked.
    QStringList methods;
    QString role = QStringLiteral("user");

    // The chosen name, else the e-mail address.
    QString name() const;
    bool isAdmin() const;
    bool isEditor() const;

    // Lenient: missing fields keep their defaults, texts take the text form of any value.
    static LumoraUser fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const LumoraUser &other) const = default;
};

} // namespace lumora
