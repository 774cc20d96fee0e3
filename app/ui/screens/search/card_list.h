#pragma once

#include <QList>
#include <QMargins>
#include <QScrollArea>

namespace lumora {

// A scrolling column of rows (headers, cards, a last row), centred up to a maximum width.
// Rows are placed one under the other by hand: rows added at the end go below the last one,
// and a row that changes height moves only the rows after it, so extending a long list costs
// no more than extending a short one.
class CardList : public QScrollArea
{
    Q_OBJECT
public:
    explicit CardList(int maxWidth, QMargins margins, int spacing, QWidget *parent = nullptr);

    // The parent to create rows in.
    QWidget *content() const { return m_content; }
    QList<QWidget *> rows() const;
    qsizetype indexOf(const QWidget *row) const;

    // Shows exactly these rows; rows it held before that are not among them are deleted.
    void setRows(const QList<QWidget *> &rows);
    void insertRows(qsizetype at, const QList<QWidget *> &rows);
    // Takes a row out and deletes it.
    void removeRow(QWidget *row);
    // Moves the row at `from` to the final position `to`; only the rows between move.
    void moveRow(qsizetype from, qsizetype to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Row
    {
        QWidget *widget;
        int top = 0;
        int height = 0; // 0 while hidden
    };

    int rowWidth() const;
    int measure(QWidget *row) const;
    void place(qsizetype from);
    void placeChanged();
    static void discard(QWidget *row);

    int m_maxWidth;
    QMargins m_margins;
    int m_spacing;
    QWidget *m_content;
    QList<Row> m_rows;
    int m_placedWidth = -1;
};

} // namespace lumora
