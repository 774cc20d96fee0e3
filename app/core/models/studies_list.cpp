/*
 * Searches studies by plain substring in a lower-cased text built afresh for each test, and sums
 * up their places for a card.
 */
#include "studies_list.h"

#include <QStringList>

namespace lumora::StudiesList {

QString searchText(const Study &study)
{
    QStringList parts{study.title, study.query, study.note};
    for (const StudyItem &item : study.items)
        parts << item.label() << item.text << item.note;
    return parts.join(QLatin1Char(' ')).toLower();
}

bool matches(const Study &study, const QString &query)
{
    if (query.trimmed().isEmpty())
        return true;
    // Only case is evened out; diacritics must match.
    return searchText(study).contains(query.toLower());
}

QList<std::shared_ptr<Study>> filter(const QList<std::shared_ptr<Study>> &studies,
                                     const QString &query)
{
    if (query.trimmed().isEmpty())
        return studies;
    QList<std::shared_ptr<Study>> out;
    // The result shares its studies with the input list. No entry may be null, because each is
    // dereferenced.
    for (const auto &study : studies)
        if (matches(*study, query))
            out << study;
    return out;
}

QString placesLine(const Study &study)
{
    QStringList labels;
    int withPlace = 0;
    for (const StudyItem &item : study.items) {
        if (!item.ref)
            continue;
        // The fifth place ends the loop: it adds no label and only shows that there are more.
        if (++withPlace <= 4)
            labels << item.label();
        else
            break;
    }
    QString line = labels.join(QStringLiteral(" · "));
    if (withPlace >= 5)
        line += QStringLiteral(" …");
    return line;
}

} // namespace lumora::StudiesList
