/*
 * Looks up interface texts by key in two in-memory tables, the current language's and the Romanian
 * fallback, and fills in their arguments. The tables are flattened from JSON, so a plural form is
 * an ordinary entry under "key#form", and plural only picks the key that text then resolves. Until
 * load or setLanguage has run both tables are empty, and a lookup returns the key itself.
 */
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

// A file that cannot be opened or does not hold a JSON object gives an empty table, so lookups
// move on to the fallback.
QHash<QString, QString> Localization::table(const QString &language)
{
    QHash<QString, QString> out;
    QFile file(QStringLiteral(":/assets/translations/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "[Localization] missing table" << language;
        return out;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) {
            out.insert(it.key(), it.value().toString());
            continue;
        }
        // With forms "one" and "other" under "files", the table gets "files#one", "files#other"
        // and a plain "files" that repeats "other".
        const QJsonObject forms = it.value().toObject();
        for (auto form = forms.begin(); form != forms.end(); ++form)
            out.insert(it.key() + QLatin1Char('#') + form.key(), form.value().toString());
        out.insert(it.key(), forms.value(QLatin1String("other")).toString());
    }
    return out;
}

void Localization::load()
{
    m_fallback = table(kFallback);
    const auto stored = KeyValueStore::instance().string(kStoreKey);
    // A stored language that is no longer supported counts as none stored.
    m_language = stored && supportedLanguages().contains(*stored) ? *stored : kFallback;
    m_current = m_language == kFallback ? m_fallback : table(m_language);
}

void Localization::setLanguage(const QString &language)
{
    if (!supportedLanguages().contains(language))
        return;
    // Lets a language be set without an earlier load.
    if (m_fallback.isEmpty())
        m_fallback = table(kFallback);
    m_language = language;
    m_current = language == kFallback ? m_fallback : table(language);
    KeyValueStore::instance().setString(kStoreKey, language);
    // Emitted last, so that slots already read the new tables. Setting the language already in use
    // emits as well.
    emit languageChanged();
}

bool Localization::hasKey(const QString &key) const
{
    return m_current.contains(key) || m_fallback.contains(key);
}

QString Localization::pluralCategory(const QString &language, qint64 n)
{
    if (n == 1)
        return QStringLiteral("one");
    if (language == QLatin1String("ro")) {
        const qint64 rest = n % 100;
        // 100 has a rest of 0 and 120 a rest of 20, so both are "other"; 0 needs its own test
        // because its rest is 0 too.
        if (n == 0 || (rest >= 1 && rest <= 19))
            return QStringLiteral("few");
    }
    return QStringLiteral("other");
}

QStringList Localization::pluralForms(const QString &language)
{
    // Must list what pluralCategory can return for the language.
    if (language == QLatin1String("ro"))
        return {QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("other")};
    return {QStringLiteral("one"), QStringLiteral("other")};
}

QString Localization::plural(const QString &key, qint64 n, const QStringList &args) const
{
    const QString form = key + QLatin1Char('#') + pluralCategory(m_language, n);
    // A language without that form (or a plain text) falls back to the text under the key.
    if (m_current.contains(form))
        return text(form, args);
    return text(key, args);
}

QString Localization::text(const QString &key, const QStringList &args) const
{
    QString text;
    if (const auto it = m_current.constFind(key); it != m_current.cend()) {
        text = *it;
    } else if (const auto fb = m_fallback.constFind(key); fb != m_fallback.cend()) {
        text = *fb;
    } else {
        // Remembered per key, so a screen that asks again and again does not flood the log.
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
        // Continues behind the inserted text, so braces inside an argument are not filled: "{} of
        // {}" with "{}" and "5" gives "{} of 5". Surplus arguments are dropped, and surplus
        // placeholders stay.
        from = at + arg.size();
    }
    return text;
}

QString loc(const QString &key, const QStringList &args)
{
    return Localization::instance().text(key, args);
}

QString locCount(const QString &key, qint64 n, const QStringList &args)
{
    // When arguments are given, `n` only chooses the form; a text that shows the number needs it
    // among them.
    return Localization::instance().plural(key, n, args.isEmpty() ? QStringList{QString::number(n)} : args);
}

} // namespace lumora
