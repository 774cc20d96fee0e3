#pragma once

#include <QCoro/QCoroTask>

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QPushButton;
class QLineEdit;
class QModelIndex;
class QTimer;
class QTreeView;

namespace lumora {

class FlowLayout;
class ThemeRowDelegate;
class ThemeTreeModel;
class ThemeTreeView;

// The body of the theme sheet: the tree of every theme in use with its counts, a search, the
// choice of one theme or several, and the making, renaming and removing of themes across all
// drafts. The tree is a model drawn by a delegate, so hundreds of themes cost no widget each.
class ThemePicker : public QWidget
{
    Q_OBJECT
public:
    ThemePicker(bool multi, const QStringList &selected, QWidget *parent = nullptr);
    ~ThemePicker() override;

    bool isMulti() const { return m_multi; }
    // The current choice, in the order it was made.
    const QStringList &selection() const { return m_sel; }
    // Every theme the sheet knows: those in use with their ancestors, then those made here and
    // those chosen, with their ancestors.
    QStringList all() const;
    // The paths of the rows shown, top to bottom.
    QStringList shownPaths() const;
    bool isOpen(const QString &path) const { return m_open.contains(path); }
    QTreeView *tree() const;
    // The row of a path shown; invalid when it is not in the tree.
    QModelIndex indexOf(const QString &path) const;

    void setFilter(const QString &text);
    void toggleOpen(const QString &path);
    // Several: adds or removes the path from the choice. One: chooses it.
    void tap(const QString &path);
    void unselect(const QString &path);

    // A new theme at the top (no parent) or under `parent`, named in a dialog.
    QCoro::Task<> newTheme(std::optional<QString> parent);
    QCoro::Task<> rename(QString path);
    QCoro::Task<> remove(QString path);

signals:
    void chosen(const QStringList &paths);

private:
    // `stored` (the store's tree) with the sheet's own paths after it.
    QStringList withOwn(QStringList stored) const;
    void build();
    // The rows made again from the store and the sheet's own paths, the open nodes kept open.
    void rebuild();
    void storeChanged();
    void refreshChips();
    void restyle();
    void showMenu(const QString &path, const QRect &anchor);

    bool m_multi;
    QStringList m_sel;
    QString m_filter;
    QStringList m_added;
    QSet<QString> m_open;
    // The paths in use in the store when the rows were last made.
    QSet<QString> m_stored;
    QTimer *m_rebuildTimer = nullptr;

    QLineEdit *m_search = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_chipsLayout = nullptr;
    QAction *m_searchMark = nullptr;
    ThemeTreeModel *m_model = nullptr;
    ThemeRowDelegate *m_delegate = nullptr;
    ThemeTreeView *m_tree = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_add = nullptr;
};

// Opens the theme sheet at 85 % of the window: the chosen paths (one in single-choice mode), or
// none when it was dismissed.
QCoro::Task<std::optional<QStringList>> showThemePicker(QWidget *context, bool multi = true,
                                                        QStringList selected = {});

} // namespace lumora
