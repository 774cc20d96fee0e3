#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QList>
#include <QString>

#include <functional>

namespace lumora {

// One run of text on a card: wrapped to the card's width and cut with an ellipsis after
// `maxLines`.
struct CardText
{
    QString text;
    QFont font;
    QColor color;
    int maxLines = 3;
    double lineHeight = 1.2; // times the font's line spacing
    Qt::Alignment align = Qt::AlignLeft;
    QColor bar;            // an accent bar on the left, when valid
    QColor separator;      // a thin line above, when valid
};

// What a card shows and how it is framed.
struct CardLook
{
    double width = 210;
    double radius = 12;
    QColor fill;
    QColor border;
    double borderWidth = 1;
    bool selected = false;
    QList<CardText> texts;
};

// A node of the study map: the centre or one item, drawn centred on its position. Presses
// are its own: a tap, or a drag that moves the node, reported to the screen through hooks.
class MapCard : public QGraphicsItem
{
public:
    struct Hooks
    {
        std::function<void(const QString &id)> tapped;
        std::function<void(const QString &id)> dragStarted;
        std::function<void(const QString &id, QPointF delta)> dragged;
        std::function<void(const QString &id)> dragEnded;
        std::function<void(const QString &id)> focused;
        std::function<void(const QString &id)> badgeTapped;
    };

    MapCard(QString id, const Hooks *hooks, QGraphicsItem *parent = nullptr);

    const QString &id() const { return m_id; }
    void setLook(CardLook look);
    const CardLook &look() const { return m_look; }
    // The small pill under the card: "+n" for a folded branch, "−" for an open one; none
    // when `text` is empty.
    void setBadge(const QString &text, const QColor &fill, const QColor &ink);
    QGraphicsItem *badge() const { return m_badge; }
    const QString &badgeText() const { return m_badgeText; }
    QSizeF size() const { return m_size; }
    // Everything the card says, for assistive technology and tests.
    QString spokenText() const;
    bool isDragging() const { return m_dragging; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    struct Line
    {
        QString text;
        QPointF baseline;
        QFont font;
        QColor color;
    };
    struct Decoration
    {
        QRectF rect;
        QColor color;
    };
    void relayout();
    void layoutCompact();

    QString m_id;
    const Hooks *m_hooks;
    CardLook m_look;
    QSizeF m_size{210, 90};
    QList<Line> m_lines;
    QList<Line> m_compact;
    bool m_compactReady = false;
    QList<Decoration> m_decorations;
    QGraphicsItem *m_badge = nullptr;
    QString m_badgeText;
    QPointF m_pressScene;
    QPointF m_lastScene;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace lumora
