#pragma once

#include "models/bible_ref.h"
#include "models/commentary.h"
#include "models/search_result.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace lumora {

// One hit of the search screen, in meaning or word mode. It is also a small reader: the arrows
// or a swipe move it to the neighbouring verses and back, and it opens the verse in the reader.
class ResultCard : public QWidget
{
    Q_OBJECT
public:
    ResultCard(SearchResult hit, QString query, bool lexicalOnly, bool wordMode = false,
               QList<std::pair<int, int>> highlights = {}, int position = 0,
               QWidget *parent = nullptr);

    const SearchResult &hit() const { return m_hit; }
    bool isExpanded() const { return m_expanded; }
    const std::optional<RefTarget> &moved() const { return m_moved; }
    bool isMoving() const { return m_moving; }
    int offset() const { return m_offset; }

    // The number itself below 1 (-2, 0), "+" and the number otherwise (+3).
    static QString offsetText(int offset);
    // The score in whole percent, halves rounded away from zero.
    static int relevancePercent(double score);

    // The card's actions, as its controls start them.
    QCoro::Task<> move(int delta);
    void back();
    void toggleCommentary();
    void openInReader();
    // Starts a thread at the hit (or the verse moved to), follows `further`, and opens it;
    // expanded shows the root's whole commentary when the card has not moved.
    void openThread(bool expanded = false, QList<RefTarget> further = {});
    // What a long press does: a thread, expanded, when the hit has commentary or the card has
    // moved; otherwise nothing. True when a thread opened.
    bool longPress();

    static constexpr int kLongPressMs = 500;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Load { pending, failed, done };
    struct CommentaryLoad
    {
        Load state = Load::pending;
        std::optional<CommentaryData> data;
    };

    void rebuild();
    QWidget *contextBar(QWidget *host);
    QHBoxLayout *titleRow(QWidget *box);
    void hitBody(QWidget *box, QVBoxLayout *col);
    void movedBody(QWidget *box, QVBoxLayout *col);
    // The button that opens or closes the commentary, at the left of the column.
    void addCommentaryToggle(QWidget *box, QVBoxLayout *col);
    QWidget *fullCommentary(const RefTarget &target, QWidget *host);
    QCoro::Task<> loadCommentary(RefTarget target);
    QCoro::Task<> loadMovedVerse(RefTarget target);
    QCoro::Task<> openRefs(QList<RefTarget> refs);
    std::optional<QString> readerQuery() const;

    SearchResult m_hit;
    RefTarget m_hitTarget;
    QString m_query;
    bool m_lexicalOnly;
    bool m_wordMode;
    QList<std::pair<int, int>> m_highlights;
    int m_position;

    bool m_expanded = false;
    std::optional<RefTarget> m_moved;
    bool m_moving = false;
    int m_offset = 0;

    // Answers by the target's apiRef, kept while the card exists.
    QHash<QString, CommentaryLoad> m_commentaries;
    QHash<QString, QString> m_movedTexts;

    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    QTimer *m_pressTimer;
    QPoint m_pressAt;
};

} // namespace lumora
