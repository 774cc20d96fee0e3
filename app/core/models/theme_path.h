#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// A theme is a path of levels separated by "/", such as Faith/Abraham/Promise.
namespace ThemePath {

// Split at "/", each piece trimmed, empty pieces dropped.
QStringList parts(const QString &path);
QString normalize(const QString &path);
// For display: the parts joined with " › ".
QString label(const QString &path);
// The last part, or the path itself when it has none.
QString name(const QString &path);
// A top-level theme has depth 0, the empty path −1.
int depth(const QString &path);
std::optional<QString> parent(const QString &path);
// Exact prefix test without normalising: "ab" is not under "a".
bool isUnder(const QString &path, const QString &ancestor);
// a, a/b, a/b/c for a/b/c.
QStringList withAncestors(const QString &path);

// A theme name as the user typed it: every "/" becomes "-" and the ends are trimmed, so a name
// never adds a level by itself; none when nothing is left.
std::optional<QString> cleanName(const QString &typed);
// The path of `name` under `parent`, or `name` alone at the top.
QString child(const std::optional<QString> &parent, const QString &name);
// A path at or under `from` moved to the same place under `to`; any other path unchanged.
QString moved(const QString &path, const QString &from, const QString &to);

} // namespace ThemePath

} // namespace lumora
