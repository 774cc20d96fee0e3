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
    if (p.size() < 2)
        return std::nullopt;
    p.removeLast();
    return p.join(QLatin1Char('/'));
}

bool isUnder(const QString &path, const QString &ancestor)
{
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

} // namespace lumora::ThemePath
