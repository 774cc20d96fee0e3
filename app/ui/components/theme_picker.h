#pragma once

#include <QCoro/QCoroTask>

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class FlowLayout;

// The body of the theme sheet: the tree of every theme in use with its counts, a search, the
// choice of one theme or several, and the making, renaming and removing of themes across all
// drafts.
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
    const QStringList &shownPaths() const { return m_shown; }
    bool isOpen(const QString &path) const { return m_open.contains(path); }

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
    void build();
    void rebuild();
    void refreshChips();
    // The icons every row shares, drawn once per rebuild.
    struct RowIcons
    {
        QIcon open, closed, ticked, unticked, menu;
        QPixmap label;
    };
    QWidget *row(const QString &path, bool flat, bool hasChildren, int count, const RowIcons &icons);
    // Each parent's children ("" for the top level), ordered by lower-cased name.
    static QHash<QString, QStringList> childrenOf(const QStringList &all);
    void addTree(const QHash<QString, QStringList> &children, const QString &parent,
                 const RowIcons &icons);
    void showMenu(const QString &path, QWidget *anchor);

    bool m_multi;
    QStringList m_sel;
    QString m_filter;
    QStringList m_added;
    QSet<QString> m_open;
    QStringList m_shown;
    QHash<QString, int> m_counts;

    QLineEdit *m_search = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_chipsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// Opens the theme sheet at 85 % of the window: the chosen paths (one in single-choice mode), or
// none when it was dismissed.
QCoro::Task<std::optional<QStringList>> showThemePicker(QWidget *context, bool multi = true,
                                                        QStringList selected = {});

} // namespace lumora
