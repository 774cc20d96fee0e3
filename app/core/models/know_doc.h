#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumora {

// One period of the chronology, in the text forms the editor shows: words joined with ", "
// and one reference a line, each optionally followed by " — " and a note.
struct KnowPeriod
{
    explicit KnowPeriod(QString title, QString key = {}, QString words = {}, QString refs = {},
                        QStringList bad = {});

    QString key;
    QString title;
    QString words;
    QString refs;
    // References the service did not recognise at its last save.
    QStringList bad;

    static std::shared_ptr<KnowPeriod> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The one chronology; periods are shared so that the editor's cards keep their identity.
struct ChronoDoc
{
    QList<std::shared_ptr<KnowPeriod>> periods;

    static ChronoDoc fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    int badCount() const;
};

struct KnowItem
{
    QString ref;
    QString note;
    bool star = false;
    // The service recognised `ref` at the last save.
    bool ok = true;

    static std::shared_ptr<KnowItem> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

struct KnowSection
{
    QString title;
    QList<std::shared_ptr<KnowItem>> items;

    static std::shared_ptr<KnowSection> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

struct ThemeDoc
{
    QString title;
    QString about;
    QList<std::shared_ptr<KnowSection>> sections;

    static ThemeDoc fromJson(const QJsonObject &object);
    // A new theme: no title, one empty section with one empty item.
    static ThemeDoc blank();
    QJsonObject toJson() const;
    int badCount() const;
};

} // namespace lumora
