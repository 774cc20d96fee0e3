#pragma once

#include "book_catalog.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

namespace lumora {

// What a search covers. The names are the stored form.
enum class ScopeKind { all, ot, nt, quenby, books };

QString scopeKindName(ScopeKind kind);
std::optional<ScopeKind> scopeKindFromName(const QString &name);

// The part of the Bible a search covers, as a value: request parameters, a short label and a
// stored text. A `books` scope without books covers the whole Bible.
class SearchScope
{
public:
    SearchScope() = default;
    // The books are kept only for kind `books`.
    explicit SearchScope(ScopeKind kind, QStringList books = {});

    ScopeKind kind() const { return m_kind; }
    const QStringList &books() const { return m_books; }

    bool isAll() const;
    // None, "scope", or "books" with the codes joined by ",".
    QueryItems params() const;

    // {"k":kind,"b":[codes]}, with "k" first.
    QString toStorage() const;
    // Anything unreadable gives the default scope; an unknown kind reads as `all`.
    static SearchScope fromStorage(const std::optional<QString> &text);

    // Order of the books counts.
    bool operator==(const SearchScope &other) const;

private:
    ScopeKind m_kind = ScopeKind::all;
    QStringList m_books;
};

size_t qHash(const SearchScope &scope, size_t seed = 0) noexcept;

// "Toată Biblia", "Geneza", "Geneza + 2", the contest set's label...
QString scopeLabel(const SearchScope &scope, const std::optional<BookCatalog> &catalog);

} // namespace lumora
