/*
 * Lets the user choose where to search: a preset scope with one click, or a set of books confirmed
 * with a button. showScopePicker opens the sheet with a spinner and hands the catalogue to
 * setCatalog when it is there; build then creates the rows. From then on m_picked decides the
 * ticks, the preset marks and the button, and refreshBooks brings them in line after a change. The
 * chosen signal closes the sheet with the scope, which becomes the coroutine's result.
 */
#include "scope_picker.h"

#include "app_sheet.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/layout_button.h"
#include "widgets/list_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumora {

ScopePicker::ScopePicker(SearchScope current, QWidget *parent)
    : QWidget(parent)
    , m_current(std::move(current))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ScopePicker"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_current.kind() == ScopeKind::books) {
        for (const QString &code : m_current.books())
            m_picked.insert(code);
    }
    auto *busy = new QWidget(this);
    auto *row = new QHBoxLayout(busy);
    row->addStretch();
    row->addWidget(new BusyIndicator(busy));
    row->addStretch();
    m_layout->addStretch();
    m_layout->addWidget(busy);
    m_layout->addStretch();
}

void ScopePicker::setCatalog(const std::optional<BookCatalog> &catalog)
{
    // takeAt hands over the layout item, so it is deleted here. The widget belongs to its parent
    // and is deleted later; stretches have no widget.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // A failed load and a catalogue without books end the same way, in the error text. m_catalog
    // is then empty, which is what the other methods test before they read books.
    if (!catalog || catalog->books().isEmpty()) {
        m_catalog.reset();
        auto *error = new QLabel(loc(QStringLiteral("load_error")), this);
        error->setObjectName(QStringLiteral("load_error"));
        error->setAlignment(Qt::AlignCenter);
        error->setProperty("role", "body");
        m_layout->addStretch();
        m_layout->addWidget(error);
        m_layout->addStretch();
        return;
    }
    m_catalog = catalog;
    build();
}

void ScopePicker::build()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scope_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(16, 0, 16, 8);
    col->setSpacing(2);

    auto *title = new QLabel(loc(QStringLiteral("scope_title")), list);
    title->setProperty("role", "title");
    col->addWidget(title);
    col->addSpacing(6);

    // Kind `books` without books is the whole Bible.
    ScopeKind selected = m_current.kind();
    if (selected == ScopeKind::books && m_current.books().isEmpty())
        selected = ScopeKind::all;
    // With books already picked this holds the value of `books`, which has no preset row, so no
    // preset is marked, not even after the last book is unticked.
    m_selectedPreset = int(selected);
    m_presetRows.clear();
    auto addPreset = [&](ScopeKind kind, const QString &icon, const QString &text,
                         const QString &subtitle) {
        const bool on = kind == selected;
        auto *row = listRow(QStringLiteral("scope_") + scopeKindName(kind), icon, text, subtitle, on,
                            on ? QStringLiteral("check") : QString(), list);
        // A preset needs no confirmation: the click emits a scope without books, and any ticked
        // books are ignored.
        connect(row, &QPushButton::clicked, this, [this, kind] { emit chosen(SearchScope(kind)); });
        m_presetRows.insert(int(kind), row);
        col->addWidget(row);
    };
    addPreset(ScopeKind::all, QStringLiteral("menu_book"), loc(QStringLiteral("scope_all")), {});
    addPreset(ScopeKind::ot, QStringLiteral("history_edu"), loc(QStringLiteral("scope_ot")), {});
    addPreset(ScopeKind::nt, QStringLiteral("auto_stories"), loc(QStringLiteral("scope_nt")), {});
    if (!m_catalog->quenbyBooks().isEmpty()) {
        QStringList names;
        for (const QString &code : m_catalog->quenbyBooks())
            names << m_catalog->nameOf(code);
        addPreset(ScopeKind::quenby, QStringLiteral("emoji_events"), m_catalog->quenbyLabel(),
                  names.join(QStringLiteral(", ")));
    }

    auto *line = new QFrame(list);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OutlineVariant).name()));
    col->addSpacing(6);
    col->addWidget(line);
    col->addSpacing(6);
    auto *sub = new QLabel(loc(QStringLiteral("scope_pick_books")), list);
    sub->setProperty("role", "label");
    col->addWidget(sub);

    auto *filter = new QLineEdit(list);
    filter->setObjectName(QStringLiteral("scope_filter"));
    filter->setPlaceholderText(loc(QStringLiteral("scope_filter")));
    filter->setAccessibleName(filter->placeholderText());
    filter->setClearButtonEnabled(true);
    filter->addAction(Icons::icon(QStringLiteral("search"), themeColor(Theme::Role::OnSurfaceVariant), 18),
                      QLineEdit::LeadingPosition);
    connect(filter, &QLineEdit::textChanged, this, &ScopePicker::setFilter);
    col->addWidget(filter);
    col->addSpacing(4);

    m_bookRows.clear();
    for (const BookInfo &book : m_catalog->books()) {
        auto *row = listRow(QStringLiteral("scope_book_") + book.code, {}, book.name,
                            loc(book.ot ? LKEY("scope_ot") : LKEY("scope_nt")), false,
                            QStringLiteral("check_box_outline_blank"), list);
        // Qt flips the checked state on a click before clicked is emitted; refreshBooks then sets
        // it again from m_picked, so the two cannot drift apart.
        row->setCheckable(true);
        const QString code = book.code;
        connect(row, &QPushButton::clicked, this, [this, code] { toggleBook(code); });
        m_bookRows.insert(code, row);
        col->addWidget(row);
    }
    col->addStretch();
    scroll->setWidget(list);
    m_layout->addWidget(scroll, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 12);
    m_use = new QPushButton(this);
    m_use->setObjectName(QStringLiteral("scope_use_books"));
    m_use->setIcon(Icons::icon(QStringLiteral("check"), themeColor(Theme::Role::OnPrimary), 18));
    m_use->setMinimumHeight(40);
    connect(m_use, &QPushButton::clicked, this, [this] {
        // An empty set is refused, because `books` without books would mean the whole Bible.
        if (!m_picked.isEmpty())
            emit chosen(pickedScope());
    });
    bottom->addWidget(m_use);
    m_layout->addLayout(bottom);
    // The book rows start unticked and the button without text; this call applies the picks from
    // the opening scope.
    refreshBooks();
}

void ScopePicker::setFilter(const QString &text)
{
    // The filter only hides rows; ticked books that no longer match stay picked and counted.
    // Spaces alone are trimmed to nothing and show the full list.
    m_filter = text.trimmed();
    refreshBooks();
}

void ScopePicker::toggleBook(const QString &code)
{
    if (m_picked.contains(code))
        m_picked.remove(code);
    else
        m_picked.insert(code);
    refreshBooks();
}

SearchScope ScopePicker::pickedScope() const
{
    // Walking the catalogue and not m_picked gives the codes in catalogue order, whatever the
    // order of the clicks, with no duplicates.
    QStringList codes;
    if (m_catalog) {
        for (const BookInfo &book : m_catalog->books()) {
            if (m_picked.contains(book.code) && !codes.contains(book.code))
                codes << book.code;
        }
    }
    return SearchScope(ScopeKind::books, codes);
}

QStringList ScopePicker::shownBooks() const
{
    QStringList shown;
    if (!m_catalog)
        return shown;
    for (const BookInfo &book : m_catalog->books()) {
        const QPushButton *row = m_bookRows.value(book.code);
        // isHidden reports the row's own flag, as set by the filter. isVisible would also be false
        // while the sheet itself is not shown.
        if (row && !row->isHidden())
            shown << book.code;
    }
    return shown;
}

void ScopePicker::refreshBooks()
{
    if (!m_catalog)
        return;
    // A plain containment test on the name as written: diacritics are not folded.
    const QString needle = m_filter.toLower();
    for (const BookInfo &book : m_catalog->books()) {
        QPushButton *row = m_bookRows.value(book.code);
        if (!row)
            continue;
        // Typing " GE " leaves "ge" here, which is found in "genesis", so a book named Genesis
        // stays.
        row->setHidden(!needle.isEmpty() && !book.name.toLower().contains(needle));
        const bool on = m_picked.contains(book.code);
        row->setChecked(on);
        if (auto *mark = row->findChild<QLabel *>(QStringLiteral("row_mark")))
            mark->setPixmap(Icons::pixmap(on ? QStringLiteral("check_box")
                                             : QStringLiteral("check_box_outline_blank"),
                                          22,
                                          on ? themeColor(Theme::Role::Primary)
                                             : themeColor(Theme::Role::OnSurfaceVariant)));
    }
    for (auto it = m_presetRows.cbegin(); it != m_presetRows.cend(); ++it) {
        // The opening preset keeps its mark only while no book is picked: the first tick removes
        // it, and unticking the last one restores it.
        const bool on = it.key() == m_selectedPreset && m_picked.isEmpty();
        if (it.value()->property("selected").toBool() != on)
            setListRowSelected(it.value(), on, on ? QStringLiteral("check") : QString());
    }
    refreshButton();
}

void ScopePicker::refreshButton()
{
    if (!m_use)
        return;
    m_use->setText(loc(QStringLiteral("scope_use_books"), {QString::number(m_picked.size())}));
    m_use->setAccessibleName(m_use->text());
    m_use->setEnabled(!m_picked.isEmpty());
}

QCoro::Task<std::optional<SearchScope>> showScopePicker(QWidget *context, SearchScope current,
                                                        std::optional<BookCatalog> catalog)
{
    // The builder writes here through a reference, which stays valid because the variable lives in
    // the coroutine until the sheet's task has been awaited.
    QPointer<ScopePicker> picker;
    auto builder = [&picker, current](AppSheet *sheet) -> QWidget * {
        auto *view = new ScopePicker(current);
        // The book list scrolls inside; the sheet never fills the window by itself.
        sheet->setExtent({0.6, 0.4, 0.95});
        QObject::connect(view, &ScopePicker::chosen, sheet, [sheet](const SearchScope &scope) {
            sheet->closeWith(QVariant::fromValue(scope));
        });
        picker = view;
        return view;
    };
    // The task is kept, not awaited yet, so the sheet can show its spinner while the catalogue
    // loads. The builder must have run by the time this call returns, because the next branch uses
    // picker without a check.
    auto sheetTask = showAppSheet<SearchScope>(context, builder, true);
    if (catalog && !catalog->books().isEmpty()) {
        picker->setCatalog(catalog);
    } else {
        std::optional<BookCatalog> loaded;
        try {
            loaded = co_await BibleApi::instance().catalog();
        } catch (...) {
            loaded.reset();
        }
        // The sheet may have been closed during the load. An empty result still goes to
        // setCatalog, which replaces the spinner with the error text.
        if (picker)
            picker->setCatalog(loaded);
    }
    // If the sheet closed while the catalogue was loading, its result is waiting in the task and
    // is returned here.
    co_return co_await std::move(sheetTask);
}

} // namespace lumora
