/*
 * Handles theme paths as plain strings. One splitting step drops stray blanks and empty levels,
 * and the functions that clean, display, measure or climb a path build on it. The prefix test,
 * child and moved work on the raw text instead, so they expect paths that are already normalized.
 */
#include "theme_path.h"

namespace lumora::ThemePath {

QStringList parts(const QString &path)
{
    QStringList out;
    for (const QString &piece : path.split(QLatin1Char('/'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

QString normalize(const QString &path)
{
    return parts(path).join(QLatin1Char('/'));
}

QString label(const QString &path)
{
    return parts(path).join(QStringLiteral(" \u203A "));
}

QString name(const QString &path)
{
    const QStringList p = parts(path);
    return p.isEmpty() ? path : p.last();
}

int depth(const QString &path)
{
    return static_cast<int>(parts(path).size()) - 1;
}

std::optional<QString> parent(const QString &path)
{
    QStringList p = parts(path);
    // A single level has nothing above it, so a top-level theme and an empty path both give none.
    if (p.size() < 2)
        return std::nullopt;
    p.removeLast();
    return p.join(QLatin1Char('/'));
}

bool isUnder(const QString &path, const QString &ancestor)
{
    // The size test comes first because it keeps the at() call in range.
    return path == ancestor
           || (path.size() > ancestor.size() && path.startsWith(ancestor)
               && path.at(ancestor.size()) == QLatin1Char('/'));
}

QStringList withAncestors(const QString &path)
{
    QStringList out;
    QString prefix;
    for (const QString &part : parts(path)) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('/') + part;
        out.append(prefix);
    }
    return out;
}

std::optional<QString> cleanName(const QString &typed)
{
    QString name = typed;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name = name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString child(const std::optional<QString> &parent, const QString &name)
{
    return parent && !parent->isEmpty() ? *parent + QLatin1Char('/') + name : name;
}

QString moved(const QString &path, const QString &from, const QString &to)
{
    // Moving "a/b/c" from "a/b" to "x" keeps the tail "/c" and gives "x/c"; for "a/b" itself the
    // tail is empty.
    return isUnder(path, from) ? to + path.mid(from.size()) : path;
}

} // namespace lumora::ThemePath
