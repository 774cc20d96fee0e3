#pragma once

#include "models/study.h"
#include "models/study_edit.h"

#include <QFrame>
#include <QList>

class QLabel;
class QToolButton;

namespace lumora {

// One item of a study on its page: kind and label, the text, the commentary when opened, the
// note, and the controls to open, annotate, move and remove it. Built from what it shows, so
// the page keeps a card as long as that stays the same.
class StudyItemCard : public QFrame
{
    Q_OBJECT
public:
    // Everything the card draws; equal keys draw equal cards.
    struct Key
    {
        StudyItem item;
        StudyEdit::Shown shown;
        QString question;
        bool expanded = false;
        bool dark = false;

        bool operator==(const Key &other) const = default;
    };

    explicit StudyItemCard(Key key, QWidget *parent = nullptr);

    const Key &key() const { return m_key; }
    const QString &itemId() const { return m_key.item.id; }
    QToolButton *menuButton() const { return m_menu; }
    QWidget *handle() const { return m_handle; }

signals:
    void openRequested();
    void readerRequested();
    void menuRequested(const QPoint &globalPos);
    void noteTapped();
    void commentaryToggled();
    void refsTapped(const QList<RefTarget> &refs);
    void removeRequested();
    // Alt+Up and Alt+Down.
    void moveRequested(int delta);
    // The handle is dragged; positions are global.
    void dragStarted(const QPoint &pos);
    void dragMoved(const QPoint &pos);
    void dragFinished(const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();

    Key m_key;
    QToolButton *m_menu = nullptr;
    QWidget *m_handle = nullptr;
    QWidget *m_noteBox = nullptr;
    QPoint m_pressAt;
    bool m_pressed = false;
    int m_swipe = 0; // how far the card is pulled towards the start, while swiping
};

} // namespace lumora
