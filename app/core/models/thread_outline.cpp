/*
 * Flattens the tree of a thread into rows for a map and sums up the current path in one line.
 * mapRows groups the steps by parent, notes which lie on the path to the current step, then walks
 * depth first from the root and afterwards from other parentless steps.
 */
#include "thread_outline.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace lumora::ThreadOutline {

QList<MapRow> mapRows(const StudyThread &thread)
{
    QHash<int, QList<ThreadNode>> children;
    for (const ThreadNode &n : thread.allNodes())
        if (n.parent)
            children[*n.parent].append(n);
    for (auto &list : children)
        std::sort(list.begin(), list.end(),
                  [](const ThreadNode &a, const ThreadNode &b) { return a.id < b.id; });
    QSet<int> path;
    for (const ThreadNode &n : thread.pathTo(thread.currentId()))
        path.insert(n.id);

    QList<MapRow> rows;
    rows.reserve(thread.allNodes().size());
    QSet<int> seen;
    // An explicit stack: a thread of thousands of steps in one line must not exhaust the
    // call stack.
    const auto walk = [&](const ThreadNode &top) {
        QList<std::pair<ThreadNode, int>> stack{{top, 0}};
        while (!stack.isEmpty()) {
            const auto [node, depth] = stack.takeLast();
            // Skipping a listed step keeps each id to one row and ends the walk even if parent
            // links formed a loop.
            if (seen.contains(node.id))
                continue;
            seen.insert(node.id);
            rows.append({node, depth, path.contains(node.id)});
            const QList<ThreadNode> kids = children.value(node.id);
            // The stack returns its last entry first, so children 2 and 5 are pushed as 5, 2 to
            // come off as 2, 5.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.append({*it, depth + 1});
        }
    };
    walk(thread.rootNode());
    for (const ThreadNode &n : thread.allNodes())
        if (!n.parent && !seen.contains(n.id))
            walk(n);
    return rows;
}

int mapIndent(int depth)
{
    // Depth 3 gives 62; from depth 8 on the indent stays at 152.
    return std::clamp(depth, 0, 8) * 18 + 8;
}

QString pathSummary(const StudyThread &thread)
{
    QStringList labels;
    for (const ThreadNode &n : thread.pathTo(thread.currentId())) {
        if (labels.size() == 3)
            break;
        labels.append(n.ref.label());
    }
    QString out = labels.join(QStringLiteral(" → "));
    // This counts the whole thread, so a branched one gets the ellipsis even when its current path
    // is short.
    if (thread.allNodes().size() >= 4)
        out += QStringLiteral(" …");
    return out;
}

} // namespace lumora::ThreadOutline
