#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lumora {

// The translation tables of the interface ("ro", the start and fallback language, and "en"),
// loaded from the application's assets; the choice is remembered under "app_locale".
class Localization : public QObject
{
    Q_OBJECT
public:
    static Localization &instance();
    static QStringList supportedLanguages();

    // Reads the remembered language and the tables.
    void load();
    const QString &language() const { return m_language; }
    // Switches at once, remembers the choice and notifies.
    void setLanguage(const QString &language);

    // The text of `key` in the current language with `{}` placeholders filled in order. A key
    // missing in both tables shows itself and is logged once.
    QString text(const QString &key, const QStringList &args = {}) const;
    // The form of `key` that fits the count `n` in the current language (a table value may be
    // an object of forms: "one", "few", "other"), filled like `text`.
    QString plural(const QString &key, qint64 n, const QStringList &args) const;
    // The plural category of `n`: "one" or "other" in English; "one" (1), "few" (0, and 1 to 19
    // after the hundreds: 2, 19, 101) or "other" (20 and up, which take "de") in Romanian.
    static QString pluralCategory(const QString &language, qint64 n);
    // The forms each language's tables must give for a plural text.
    static QStringList pluralForms(const QString &language);
    bool hasKey(const QString &key) const;
    // The raw table of one language (tests compare the tables); a plural text is kept under
    // its key (the "other" form) and under "key#form" for each form.
    static QHash<QString, QString> table(const QString &language);

signals:
    void languageChanged();

private:
    Localization() = default;

    QString m_language = QStringLiteral("ro");
    QHash<QString, QString> m_current;
    QHash<QString, QString> m_fallback;
    mutable QSet<QString> m_reported;
};

// Shorthand used by every screen.
QString loc(const QString &key, const QStringList &args = {});
// A text with a count: the form for `n`, filled with `args`, or with `n` alone when none given.
QString locCount(const QString &key, qint64 n, const QStringList &args = {});

} // namespace lumora

// Marks a translation key that is passed around before it is looked up, so that the check of
// the tables finds it.
#define LKEY(key) QStringLiteral(key)

namespace lumora {

} // namespace lumora
