#pragma once

#include "draft.h"
#include "study.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumora {

// The rules of the study page that need no window: what an item shows while its draft lives,
// the item's question, moving and removing items, and the study as text.
namespace StudyEdit {

// The draft an item was made from, while it still exists.
using LinkedDraft = std::function<std::optional<Draft>(const QString &uid)>;

// What an item's card shows.
struct Shown
{
    QString text;  // the linked draft's quote, else the item's text
    QString note;  // empty for a note item; else the draft's note, else the item's
    int color = 0; // the item's colour when set, else the draft's; 0 for none
    bool hasDraft = false;

    bool operator==(const Shown &other) const = default;
};
Shown shown(const StudyItem &item, const std::optional<Draft> &draft);
std::optional<Draft> linkedDraft(const StudyItem &item, const LinkedDraft &lookup);

// The item's own search question, else the study's.
QString question(const StudyItem &item, const Study &study);

// Moves the item at `from` to the final position `to` (both clamped); false when nothing
// moves.
bool move(Study &study, int from, int to);

// A removed item and where it stood, for an undo.
struct Removed
{
    int index = 0;
    StudyItem item;
};
std::optional<Removed> remove(Study &study, const QString &itemId);
// Puts the item back where it stood, or at the end when the list has become shorter.
void restore(Study &study, const Removed &removed);

// The study as plain text for sharing.
QString shareText(const Study &study, const LinkedDraft &lookup, const QString &questionWord);

} // namespace StudyEdit

} // namespace lumora
