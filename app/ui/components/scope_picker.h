#pragma once

#include "models/book_catalog.h"
#include "models/search_scope.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumora {

// The body of the scope sheet: the presets, then the books to pick, filtered by name.
class ScopePicker : public QWidget
{
    Q_OBJECT
public:
    ScopePicker(SearchScope current, QWidget *parent = nullptr);

    // Shows the choices of a loaded catalog; without one (failed or empty) the load error.
    void setCatalog(const std::optional<BookCatalog> &catalog);

    const QSet<QString> &picked() const { return m_picked; }
    const QString &filter() const { return m_filter; }
    void setFilter(const QString &text);
    void toggleBook(const QString &code);
    // The scope of the picked books, in catalog order.
    SearchScope pickedScope() const;
    // The book rows shown for the current filter, in catalog order.
    QStringList shownBooks() const;

signals:
    void chosen(const SearchScope &scope);

private:
    void build();
    void refreshBooks();
    void refreshButton();

    SearchScope m_current;
    std::optional<BookCatalog> m_catalog;
    QSet<QString> m_picked;
    QString m_filter;
    QVBoxLayout *m_layout;
    QHash<QString, QPushButton *> m_bookRows;
    // The preset rows by kind; the scope shown as chosen loses its tick once books are picked.
    QHash<int, QPushButton *> m_presetRows;
    int m_selectedPreset = -1;
    QPushButton *m_use = nullptr;
};

// Opens the scope sheet: the chosen scope, or none when the sheet was dismissed. A given
// catalog that holds books is used as it is; otherwise the Bible client is asked for one.
QCoro::Task<std::optional<SearchScope>> showScopePicker(QWidget *context, SearchScope current,
                                                        std::optional<BookCatalog> catalog);

} // namespace lumora
