#pragma once

#include "models/study_thread.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QListView;
class QMenu;

namespace lumora {

class AccountTile;

// The saved threads, most recently updated first, for the Threads tab's list.
class ThreadListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, PathRole, MetaRole };

    explicit ThreadListModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    std::shared_ptr<StudyThread> threadAt(int row) const;
    // Reads the store again.
    void reload();
    // Lists these threads instead of the store's until the next reload (pictures of the tab
    // made without touching the user's store).
    void setThreads(QList<std::shared_ptr<StudyThread>> threads);

    // "12 steps · 3 notes · 2026 Dec 15"
    static QString metaLine(const StudyThread &thread);

private:
    QList<std::shared_ptr<StudyThread>> m_threads;
};

// The Threads tab: the account tile, then the saved threads; a thread opens in its page.
class MyThreadsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MyThreadsScreen(QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    ThreadListModel *model() const { return m_model; }
    AccountTile *accountTile() const { return m_tile; }

    void openThread(int row);
    // The menu of a thread's card, built afresh each time (tests press its entries).
    QMenu *buildMenu(int row);
    QCoro::Task<> deleteThread(std::shared_ptr<StudyThread> thread);

    // Shows the list or the empty text by what the model holds.
    void showList();

private:
    void refresh();
    void retranslate();

    AccountTile *m_tile;
    QLabel *m_titleLabel;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QListView *m_list;
    ThreadListModel *m_model;
};

} // namespace lumora
