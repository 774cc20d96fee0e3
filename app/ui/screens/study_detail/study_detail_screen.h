#pragma once

#include "models/study.h"
#include "models/study_edit.h"
#include "study_item_card.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace lumora {

class CardList;

// The page of one study: its question and note, its items in the user's order (read, opened,
// annotated, moved by dragging or Alt+arrows, removed with an undo), and ways to add notes,
// references and drafts, to share, rename or delete it.
class StudyDetailScreen : public QWidget
{
    Q_OBJECT
public:
    explicit StudyDetailScreen(std::shared_ptr<Study> study, QWidget *parent = nullptr);
    ~StudyDetailScreen() override;

    // Shows the page of the stored study `studyUid` over the window; nothing when there is no
    // such study.
    static void open(QWidget *context, const QString &studyUid);
    static StudyDetailScreen *open(QWidget *context, std::shared_ptr<Study> study);
    // Lets components open study pages (see StudyOpener).
    static void registerOpener();

    // The study shown: the store's object with this uid, or the one the page was opened on.
    std::shared_ptr<Study> study() const;
    QList<StudyItemCard *> cards() const;
    StudyItemCard *cardFor(const QString &itemId) const;
    QToolButton *shareButton() const { return m_share; }

    // The page's actions, as its controls start them.
    void openItem(const QString &itemId);
    void openInReader(const QString &itemId);
    QCoro::Task<> followRefs(QString itemId, QList<RefTarget> refs);
    QCoro::Task<> editItemNote(QString itemId);
    QCoro::Task<> editDraft(QString itemId);
    void removeItem(const QString &itemId);
    // Moves an item to its final position; one store write.
    void moveItem(int from, int to);
    void toggleCommentary(const QString &itemId);
    QCoro::Task<> addMenu();
    QCoro::Task<> addNote();
    QCoro::Task<> addReference();
    QCoro::Task<> addDrafts();
    QCoro::Task<> rename();
    QCoro::Task<> editStudyNote();
    QCoro::Task<> deleteStudy();
    void share();
    // The menu of an item's card, built afresh each time (tests press its entries).
    QMenu *buildItemMenu(const QString &itemId);
    QMenu *buildStudyMenu();
    // Builds every card still waiting for its turn (tests, pictures).
    void buildAll();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void rebuild();
    void buildMore();
    void refreshHeader();
    StudyItemCard *makeCard(const StudyItem &item);
    StudyItemCard::Key keyFor(const StudyItem &item) const;
    const StudyItem *itemById(const QString &itemId) const;
    QCoro::Task<> save();
    void placeButton();
    void closePage();
    // Dragging an item by its handle.
    void dragStart(StudyItemCard *card, const QPoint &globalPos);
    void dragMove(const QPoint &globalPos);
    void dragEnd(const QPoint &globalPos);
    int dropIndexAt(const QPoint &globalPos) const;

    QString m_uid;
    std::shared_ptr<Study> m_argument;
    QSet<QString> m_expanded;
    QHash<QString, StudyItemCard *> m_cards;
    int m_built = 0; // items whose cards exist, from the top
    bool m_moreScheduled = false;

    QPushButton *m_title = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_menu = nullptr;
    CardList *m_list = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_question = nullptr;
    QWidget *m_questionRow = nullptr;
    QPushButton *m_noteCard = nullptr;
    QLabel *m_noteText = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_add = nullptr;
    QWidget *m_dropLine = nullptr;
    QPointer<StudyItemCard> m_dragged;
    int m_dropIndex = -1;
};

} // namespace lumora
