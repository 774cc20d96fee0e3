/*
 * Works out what a study item displays, moves, removes and restores items in a study's list, and
 * flattens a study to text. A linked draft's quote and note take precedence over the item's own
 * copies, and shareText goes through linkedDraft and shown so that shared text follows the same
 * rule. Nothing is kept here: changes go straight into the Study passed in.
 */
#include "study_edit.h"

#include <algorithm>

namespace lumora::StudyEdit {

std::optional<Draft> linkedDraft(const StudyItem &item, const LinkedDraft &lookup)
{
    if (!item.draftUid || !lookup)
        return std::nullopt;
    return lookup(*item.draftUid);
}

Shown shown(const StudyItem &item, const std::optional<Draft> &draft)
{
    Shown out;
    out.hasDraft = draft.has_value();
    out.text = draft ? draft->quote : item.text;
    if (item.kind != QLatin1String("note"))
        out.note = draft ? draft->note : item.note;
    // The item's own colour wins; values below 1 count as unset, so an item colour of 0 with a
    // draft colour of 3 shows 3.
    if (item.color >= 1)
        out.color = item.color;
    else if (draft && draft->color >= 1)
        out.color = draft->color;
    return out;
}

QString question(const StudyItem &item, const Study &study)
{
    if (item.query && !item.query->isEmpty())
        return *item.query;
    return study.query;
}

bool move(Study &study, int from, int to)
{
    const int last = int(study.items.size()) - 1;
    // An empty list must leave here: last is then -1, and std::clamp needs a lower bound no
    // greater than the upper one.
    if (last < 0)
        return false;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, 0, last);
    if (from == to)
        return false;
    study.items.move(from, to);
    return true;
}

std::optional<Removed> remove(Study &study, const QString &itemId)
{
    for (int i = 0; i < study.items.size(); ++i) {
        if (study.items.at(i).id == itemId)
            return Removed{i, study.items.takeAt(i)};
    }
    return std::nullopt;
}

void restore(Study &study, const Removed &removed)
{
    const int at = std::clamp(removed.index, 0, int(study.items.size()));
    study.items.insert(at, removed.item);
}

QString shareText(const Study &study, const LinkedDraft &lookup, const QString &questionWord)
{
    QString out = study.title;
    if (!study.query.isEmpty())
        out += QStringLiteral("\n") + questionWord + QStringLiteral(": ") + study.query;
    if (!study.note.isEmpty())
        out += QStringLiteral("\n\n") + study.note;
    for (const StudyItem &item : study.items) {
        out += QStringLiteral("\n\n");
        // A free note contributes its text alone, so label, markup removal and commentary are
        // passed over.
        if (item.kind == QLatin1String("note")) {
            out += item.text;
            continue;
        }
        const Shown view = shown(item, linkedDraft(item, lookup));
        out += item.label();
        if (!view.text.isEmpty())
            out += QStringLiteral("\n„") + StudyItems::plain(view.text) + QStringLiteral("”");
        if (item.hasCommentary()) {
            out += QLatin1Char('\n');
            for (const Segment &segment : item.segments)
                out += segment.t();
        }
        if (!view.note.isEmpty())
            out += QStringLiteral("\n→ ") + view.note;
    }
    return out;
}

} // namespace lumora::StudyEdit
