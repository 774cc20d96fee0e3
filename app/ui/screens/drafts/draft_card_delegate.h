#pragma once

#include <QHash>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>

namespace lumora {

struct DraftsEntry;

// Draws one entry of the Drafts tab as a card: a coloured bar, the place with its date and an
// "open in reader" button, the quote, the note and the themes, or a thread's note. Each card's
// lines are broken once per width and remembered, so filtering thousands of entries only lays
// out the cards that come into view.
class DraftCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DraftCardDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the "open in reader" button of the card in `rect` lies; empty when it has none.
    QRect openButtonRect(const QRect &rect, const DraftsEntry &entry) const;
    // Where the "add to a study" button lies, left of the open button; empty for a thread's
    // note.
    QRect studyButtonRect(const QRect &rect, const DraftsEntry &entry) const;
    // Drops the remembered layouts (new fonts or colours).
    void forget() const { m_cards.clear(); }

signals:
    void openRequested(const QModelIndex &index);
    void editRequested(const QModelIndex &index);
    void addToStudyRequested(const QModelIndex &index);

private:
    struct Card
    {
        int width = -1;
        int height = 0;
        QStringList title; // one line: the label or the thread's title and label
        QStringList quote;
        QStringList note;
        QList<QRect> chips; // relative to the content's top left, below the texts
        QStringList chipTexts;
    };

    const Card &cardFor(const DraftsEntry &entry, int width) const;
    static QString keyOf(const DraftsEntry &entry);

    mutable QHash<QString, Card> m_cards;
};

} // namespace lumora
