#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <functional>

namespace lumora {

// The curve from a node to one of its children: horizontal at both ends, bending between.
class TreeEdge : public QGraphicsItem
{
public:
    TreeEdge(QString from, QString to, QColor color);
    const QString &from() const { return m_from; }
    const QString &to() const { return m_to; }
    void setEnds(QPointF a, QPointF b);
    const QPainterPath &path() const { return m_path; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    QString m_from;
    QString m_to;
    QColor m_color;
    QPainterPath m_path;
    QPolygonF m_points;
    QRectF m_bounds;
};

// A user's link between two items: a dashed straight line (a dash of 8 every 14 units).
class LinkLine : public QGraphicsItem
{
public:
    LinkLine(QString from, QString to, QColor color);
    const QString &from() const { return m_from; }
    const QString &to() const { return m_to; }
    void setEnds(QPointF a, QPointF b);
    QLineF line() const { return m_line; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    QString m_from;
    QString m_to;
    QColor m_color;
    QLineF m_line;
};

// The label of a link, a pill on the middle of the line; a tap edits the link.
class LinkLabel : public QGraphicsItem
{
public:
    struct Look
    {
        QString text; // empty: a link icon instead
        QFont font;
        QColor fill;
        QColor ink;
        QColor border;
    };
    LinkLabel(int index, Look look, std::function<void(int index)> tapped);
    int index() const { return m_index; }
    const QString &shownText() const { return m_shown; }
    bool showsIcon() const { return m_look.text.isEmpty(); }
    // Centres the label on the middle of the two points.
    void setEnds(QPointF a, QPointF b);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_index;
    Look m_look;
    QString m_shown;
    QRectF m_pill;
    std::function<void(int)> m_tapped;
};

} // namespace lumora
