#pragma once

#include "models/drafts_list.h"

#include <QCoro/QCoroTask>

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace lumora {

class DraftCardDelegate;
class DraftsModel;
class TitleBar;

// The Drafts tab: the user's drafts and the notes on thread steps, newest first, filtered by
// kind or theme and searched; shared as text, opened where they came from, edited. Drawn again
// on the turn of the event loop after the draft or the thread store announces a change.
class DraftsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DraftsScreen(QWidget *parent = nullptr);
    ~DraftsScreen() override;

    const QString &filter() const { return m_filter; }
    const QString &query() const { return m_query; }
    bool isSearching() const { return m_searching; }
    void setFilter(const QString &filter);
    void setQuery(const QString &query);
    void setSearching(bool searching);

    // The entries shown, top to bottom.
    QList<const DraftsEntry *> shownEntries() const;
    QString shareText() const;
    QListView *list() const { return m_list; }
    DraftCardDelegate *delegate() const { return m_delegate; }

    // The entry's place: the reader at its verse (the Read tab comes forward).
    void openPlace(int row);
    // Offers the draft of the card to a study.
    void addToStudy(int row);
    // Every action of a card, for the keyboard (menu key, Shift+F10) and a right click.
    void showCardMenu(const QModelIndex &index, const QPoint &globalPos);
    QCoro::Task<> edit(int row);
    // The theme picker in single choice; its theme becomes the filter.
    QCoro::Task<> chooseTheme();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void retranslate();
    void restyle();
    void storesChanged();
    void rebuild();
    void refilter();
    void refreshChips();
    void refreshBody();

    QString m_filter;
    QString m_query;
    bool m_searching = false;
    bool m_stale = true;
    DraftsList m_entries;

    TitleBar *m_bar = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    DraftsModel *m_model = nullptr;
    DraftCardDelegate *m_delegate = nullptr;
    QTimer *m_rebuildTimer = nullptr;
};

} // namespace lumora
