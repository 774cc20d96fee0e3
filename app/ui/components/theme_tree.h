#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace lumora {

// The themes of the theme sheet as a model: a tree of paths under their parents, each level
// ordered by lower-cased name, or a flat list of search matches named in full.
class ThemeTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        CountRole,
        ChosenRole,
    };

    explicit ThemeTreeModel(QObject *parent = nullptr);

    // `paths` holds every ancestor of each path; `counts` gives the records under each.
    void setTree(const QStringList &paths, const QHash<QString, int> &counts);
    void setFlat(const QStringList &paths, const QHash<QString, int> &counts);
    void setChosen(const QStringList &chosen);
    bool isFlat() const { return m_flat; }

    QModelIndex indexOf(const QString &path) const;
    QString pathOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node
    {
        QString path;
        QString text;
        int parent = -1;
        int row = 0;
        int count = 0;
        QList<int> children;
    };

    void reset(const QStringList &paths, const QHash<QString, int> &counts, bool flat);
    const Node *nodeOf(const QModelIndex &index) const;

    QList<Node> m_nodes;
    QList<int> m_top;
    QHash<QString, int> m_byPath;
    QSet<QString> m_chosen;
    bool m_flat = false;
};

// The icons the rows share, drawn once per look.
struct ThemeRowIcons
{
    QIcon open, closed, ticked, unticked, menu, label;
};

// One row of the theme sheet: the tick (several chosen) or the theme's glyph (one chosen), its
// name, the count of records under it and its menu button. A click on the menu button asks
// for the menu; anywhere else on the row it taps the theme.
class ThemeRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    ThemeRowDelegate(bool multi, QObject *parent = nullptr);
    void setIcons(const ThemeRowIcons &icons) { m_icons = icons; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the menu button of the row in `rect` lies.
    static QRect menuRect(const QRect &rect);

signals:
    void tapped(const QModelIndex &index);
    void menuRequested(const QModelIndex &index, const QRect &button);

private:
    bool m_multi;
    ThemeRowIcons m_icons;
};

// The tree view of the theme sheet: its open and closed marks are the app's chevrons.
class ThemeTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit ThemeTreeView(QWidget *parent = nullptr);
    void setIcons(const ThemeRowIcons &icons);

protected:
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    ThemeRowIcons m_icons;
};

} // namespace lumora
