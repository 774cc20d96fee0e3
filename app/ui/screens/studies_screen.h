#pragma once

#include "models/study.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace lumora {

class TitleBar;

// The studies the tab lists: the store's, newest change first, that match the search.
class StudiesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, PlacesRole, MetaRole, UidRole };

    explicit StudiesModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    std::shared_ptr<Study> studyAt(int row) const;

    void setQuery(const QString &query);
    // Reads the store again.
    void reload();
    // Lists these studies instead of the store's until the next reload (pictures of the tab
    // made without touching the user's store).
    void setStudies(QList<std::shared_ptr<Study>> studies);

    // "12 items · 2026 Dec 15"
    static QString metaLine(const Study &study);

private:
    void refilter();

    QList<std::shared_ptr<Study>> m_all;
    QList<std::shared_ptr<Study>> m_shown;
    QString m_query;
};

// The Studies tab: the user's studies, a search over them and a button for a new one.
class StudiesScreen : public QWidget
{
    Q_OBJECT
public:
    explicit StudiesScreen(QWidget *parent = nullptr);
    ~StudiesScreen() override;

    QListView *list() const { return m_list; }
    StudiesModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    bool isSearching() const { return m_searching; }
    void setSearching(bool searching);

    void openStudy(int row);
    QCoro::Task<> newStudy();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showList();
    void retranslate();
    void placeButton();

    TitleBar *m_bar;
    QLineEdit *m_search;
    QToolButton *m_searchButton;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QListView *m_list;
    StudiesModel *m_model;
    QPushButton *m_new;
    bool m_searching = false;
    bool m_loadAsked = false;
};

} // namespace lumora
