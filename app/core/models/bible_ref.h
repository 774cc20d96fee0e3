#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace lumora {

// A place in the Bible as the whole system names it: a chapter, a verse, a verse range or a
// range of whole chapters. Its identity is its wire form `apiRef`; the label is only shown.
class RefTarget
{
public:
    RefTarget() = default;
    RefTarget(QString book, int chapter, std::optional<int> vs = std::nullopt,
              std::optional<int> ve = std::nullopt, std::optional<int> chEnd = std::nullopt,
              QString label = {});

    // One verse: `vs` and `ve` both set to it.
    static RefTarget verse(QString book, int chapter, int verse, QString label = {});

    // None when "book" is missing or not a text.
    static std::optional<RefTarget> fromJson(const QJsonObject &object);
    static std::optional<RefTarget> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &book() const { return m_book; }
    int chapter() const { return m_chapter; }
    std::optional<int> vs() const { return m_vs; }
    std::optional<int> ve() const { return m_ve; }
    std::optional<int> chEnd() const { return m_chEnd; }
    const QString &label() const { return m_label; }

    // GEN.1-3, GEN.1, JHN.3:16-18 or JHN.3:16.
    QString apiRef() const;
    // The first verse of this reference (verse 1 for a whole chapter), with the same label.
    RefTarget anchorVerse() const;

    // Label-blind: equal exactly when the `apiRef` texts are equal.
    bool operator==(const RefTarget &other) const { return apiRef() == other.apiRef(); }

private:
    QString m_book;
    int m_chapter = 0;
    std::optional<int> m_vs;
    std::optional<int> m_ve;
    std::optional<int> m_chEnd;
    QString m_label;
};

size_t qHash(const RefTarget &target, size_t seed = 0) noexcept;

// A run of commentary text with the references it cites, in order.
class Segment
{
public:
    Segment() = default;
    Segment(QString t, QList<RefTarget> refs);

    // References that cannot be read are skipped.
    static Segment fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    // A JSON list of segment objects; anything that is not a list gives an empty list and
    // entries that are not objects are skipped.
    static QList<Segment> listFrom(const QJsonValue &value);

    const QString &t() const { return m_t; }
    const QList<RefTarget> &refs() const { return m_refs; }

    bool operator==(const Segment &other) const = default;

private:
    QString m_t;
    QList<RefTarget> m_refs;
};

// Book, chapter and verse; verse 0 stands for the chapter as a whole.
struct ReaderPos
{
    QString book;
    int chapter = 1;
    int verse = 0;

    bool operator==(const ReaderPos &other) const = default;
};

} // namespace lumora

template<>
struct std::hash<lumora::RefTarget>
{
    size_t operator()(const lumora::RefTarget &target) const noexcept
    {
        return lumora::qHash(target);
    }
};
