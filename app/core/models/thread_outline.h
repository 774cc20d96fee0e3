#pragma once

#include "study_thread.h"

#include <QList>
#include <QString>

namespace lumora {

// How a thread is summed up and laid out where it is listed or mapped.
namespace ThreadOutline {

struct MapRow
{
    ThreadNode node;
    int depth = 0;     // the root is 0
    bool onPath = false; // on the way from the root to the current step
};

// Every step depth first from the root, each step's children in ascending id order. Steps
// not reachable from the root (a second root from a merge) follow, each as its own tree.
QList<MapRow> mapRows(const StudyThread &thread);

// Indentation of a map row: depth kept within 0..8, 18 units a level, 8 more.
int mapIndent(int depth);

// The labels of the first three steps on the path to the current step joined by " → ", and
// " …" when the thread has four steps or more.
QString pathSummary(const StudyThread &thread);

} // namespace ThreadOutline

} // namespace lumora
