#include "localization.h"

#include "key_value_store.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumora {

namespace {

const QString kStoreKey = QStringLiteral("app_locale");
const QString kFallback = QStringLiteral("ro");

} // namespace

Localization &Localization::instance()
{
    static Localization localization;
    return localization;
}

QStringList Localization::supportedLanguages()
{
    return {QStringLiteral("ro"), QStringLiteral("en")};
}

QHash<QString, QString> Localization::table(const QString &language)
{
    QHash<QString, QString> out;
    QFile file(QStringLiteral(":/assets/translations/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "[Localization] missing table" << language;
        return out;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

void Localization::load()
{
    m_fallback = table(kFallback);
    const auto stored = KeyValueStore::instance().string(kStoreKey);
    m_language = stored && supportedLanguages().contains(*stored) ? *stored : kFallback;
    m_current = m_language == kFallback ? m_fallback : table(m_language);
}

void Localization::setLanguage(const QString &language)
{
    if (!supportedLanguages().contains(language))
        return;
    if (m_fallback.isEmpty())
        m_fallback = table(kFallback);
    m_language = language;
    m_current = language == kFallback ? m_fallback : table(language);
    KeyValueStore::instance().setString(kStoreKey, language);
    emit languageChanged();
}

bool Localization::hasKey(const QString &key) const
{
    return m_current.contains(key) || m_fallback.contains(key);
}

QString Localization::text(const QString &key, const QStringList &args) const
{
    QString text;
    if (const auto it = m_current.constFind(key); it != m_current.cend()) {
        text = *it;
    } else if (const auto fb = m_fallback.constFind(key); fb != m_fallback.cend()) {
        text = *fb;
    } else {
        if (!m_reported.contains(key)) {
            m_reported.insert(key);
            qDebug().noquote() << "[Localization] missing key" << key;
        }
        text = key;
    }
    qsizetype from = 0;
    for (const QString &arg : args) {
        const qsizetype at = text.indexOf(QLatin1String("{}"), from);
        if (at < 0)
            break;
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

QString loc(const QString &key, const QStringList &args)
{
    return Localization::instance().text(key, args);
}

} // namespace lumora
