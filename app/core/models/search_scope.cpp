/*
 * Converts a search scope between its forms: request parameters, stored text and the label shown
 * to the user. scopeKindName is the one source of the kind names, which the request, the stored
 * text and scopeKindFromName share, so renaming a kind changes how texts already stored are read.
 * The constructor keeps books out of the other kinds, and isAll, params and scopeLabel treat a
 * `books` scope without books as the whole Bible.
 */
#include "search_scope.h"

#include "json_read.h"
#include "platform/json_text.h"
#include "platform/localization.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace lumora {

namespace {

// A new kind has to be listed here too, or scopeKindFromName will not find it and its stored text
// reads back as `all`.
constexpr std::array kKinds{ScopeKind::all, ScopeKind::ot, ScopeKind::nt, ScopeKind::quenby,
                            ScopeKind::books};

} // namespace

QString scopeKindName(ScopeKind kind)
{
    switch (kind) {
    case ScopeKind::all:
        return QStringLiteral("all");
    case ScopeKind::ot:
        return QStringLiteral("ot");
    case ScopeKind::nt:
        return QStringLiteral("nt");
    case ScopeKind::quenby:
        return QStringLiteral("quenby");
    case ScopeKind::books:
        return QStringLiteral("books");
    }
    return QStringLiteral("all");
}

std::optional<ScopeKind> scopeKindFromName(const QString &name)
{
    for (const ScopeKind kind : kKinds) {
        if (scopeKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

SearchScope::SearchScope(ScopeKind kind, QStringList books)
    : m_kind(kind)
    , m_books(kind == ScopeKind::books ? std::move(books) : QStringList())
{}

bool SearchScope::isAll() const
{
    return m_kind == ScopeKind::all || (m_kind == ScopeKind::books && m_books.isEmpty());
}

QueryItems SearchScope::params() const
{
    switch (m_kind) {
    case ScopeKind::all:
        return {};
    case ScopeKind::ot:
    case ScopeKind::nt:
    case ScopeKind::quenby:
        return {{QStringLiteral("scope"), scopeKindName(m_kind)}};
    case ScopeKind::books:
        if (m_books.isEmpty())
            return {};
        return {{QStringLiteral("books"), m_books.join(QLatin1Char(','))}};
    }
    return {};
}

QString SearchScope::toStorage() const
{
    // QJsonObject sorts its keys; the stored text keeps "k" before "b", so it is put together
    // from compact pieces.
    const QByteArray kind
        = QJsonDocument(QJsonArray{scopeKindName(m_kind)}).toJson(QJsonDocument::Compact);
    const QByteArray books
        = QJsonDocument(QJsonArray::fromStringList(m_books)).toJson(QJsonDocument::Compact);
    // The array around the kind lets Qt quote and escape it; mid() then cuts off the brackets, so
    // ["ot"] becomes "ot". The scope `ot` is stored as {"k":"ot","b":[]}.
    return QStringLiteral("{\"k\":") + QString::fromUtf8(kind.mid(1, kind.size() - 2))
           + QStringLiteral(",\"b\":") + QString::fromUtf8(books) + QLatin1Char('}');
}

SearchScope SearchScope::fromStorage(const std::optional<QString> &text)
{
    if (!text)
        return {};
    const std::optional<QJsonObject> parsed = JsonText::object(text->toUtf8());
    if (!parsed)
        return {};
    const QJsonObject &object = *parsed;
    const QJsonValue k = object.value(QLatin1String("k"));
    const ScopeKind kind = k.isString() ? scopeKindFromName(k.toString()).value_or(ScopeKind::all)
                                        : ScopeKind::all;
    const QJsonValue b = object.value(QLatin1String("b"));
    QStringList books;
    if (!b.isUndefined() && !b.isNull()) {
        // A "b" that is present but not a list discards the kind as well: {"k":"ot","b":5} gives
        // the default scope, while {"k":"ot"} keeps `ot`.
        if (!b.isArray())
            return {};
        for (const QJsonValue &code : b.toArray())
            books.append(JsonRead::text(code));
    }
    return SearchScope(kind, std::move(books));
}

// A `books` scope without books and an `all` scope are not equal, though isAll() holds for both.
bool SearchScope::operator==(const SearchScope &other) const
{
    return m_kind == other.m_kind
           && m_books.join(QLatin1Char(',')) == other.m_books.join(QLatin1Char(','));
}

// Hashes the same joined text that operator== compares, so equal scopes get equal hashes; change
// the two together.
size_t qHash(const SearchScope &scope, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(scope.kind()), scope.books().join(QLatin1Char(',')));
}

QString scopeLabel(const SearchScope &scope, const std::optional<BookCatalog> &catalog)
{
    // Without a catalog the bare book code is shown.
    const auto nameOf = [&catalog](const QString &code) {
        return catalog ? catalog->nameOf(code) : code;
    };
    if (scope.isAll())
        return loc(QStringLiteral("scope_all"));
    switch (scope.kind()) {
    case ScopeKind::ot:
        return loc(QStringLiteral("scope_ot"));
    case ScopeKind::nt:
        return loc(QStringLiteral("scope_nt"));
    case ScopeKind::quenby:
        return catalog ? catalog->quenbyLabel() : QStringLiteral("QUENBY");
    case ScopeKind::books: {
        // The list cannot be empty here, since isAll() has already caught that case; first() needs
        // at least one element.
        const QStringList &books = scope.books();
        if (books.size() == 1)
            return nameOf(books.first());
        return nameOf(books.first()) + QStringLiteral(" + ") + QString::number(books.size() - 1);
    }
    case ScopeKind::all:
        break;
    }
    return loc(QStringLiteral("scope_all"));
}

} // namespace lumora
