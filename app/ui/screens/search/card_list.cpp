#include "card_list.h"

#include <QEvent>
#include <algorithm>
#include <QScrollBar>
#include <QSet>

namespace lumora {

namespace {

// Hidden by its owner, as opposed to not shown yet: such a row takes no room.
bool hiddenOnPurpose(const QWidget *row)
{
    return row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

CardList::CardList(int maxWidth, QMargins margins, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_maxWidth(maxWidth)
    , m_margins(margins)
    , m_spacing(spacing)
    , m_content(new QWidget(this))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the focus and leave Page Up and Page Down to the list; a Tab stop of the
    // list's own would show nothing.
    setFocusPolicy(Qt::NoFocus);
    m_content->setObjectName(QStringLiteral("card_list_content"));
    // The content is sized here, not by the scroll area (which would ask every row for its
    // height again on each change).
    setWidgetResizable(false);
    setWidget(m_content);
}

QList<QWidget *> CardList::rows() const
{
    QList<QWidget *> out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        out << row.widget;
    return out;
}

qsizetype CardList::indexOf(const QWidget *row) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).widget == row)
            return i;
    return -1;
}

void CardList::discard(QWidget *row)
{
    row->hide();
    row->deleteLater();
}

void CardList::setRows(const QList<QWidget *> &rows)
{
    const QSet<QWidget *> kept(rows.begin(), rows.end());
    for (const Row &row : std::as_const(m_rows))
        if (!kept.contains(row.widget))
            discard(row.widget);
    m_rows.clear();
    insertRows(0, rows);
}

void CardList::insertRows(qsizetype at, const QList<QWidget *> &rows)
{
    at = qBound<qsizetype>(0, at, m_rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget *row = rows.at(i);
        if (row->parentWidget() != m_content)
            row->setParent(m_content);
        m_rows.insert(at + i, Row{row});
    }
    place(at);
    // Shown at once in their place, as a layout would show them a turn of the event loop later.
    for (QWidget *row : rows)
        if (!hiddenOnPurpose(row))
            row->show();
}

void CardList::removeRow(QWidget *row)
{
    const qsizetype at = indexOf(row);
    if (at < 0)
        return;
    m_rows.removeAt(at);
    discard(row);
    place(at);
}

void CardList::moveRow(qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0 || from >= m_rows.size() || to >= m_rows.size() || from == to)
        return;
    m_rows.move(from, to);
    place(std::min(from, to));
}

int CardList::rowWidth() const
{
    const int column = qMin(viewport()->width(), m_maxWidth);
    return qMax(1, column - m_margins.left() - m_margins.right());
}

int CardList::measure(QWidget *row) const
{
    if (hiddenOnPurpose(row))
        return 0;
    const int width = qMin(rowWidth(), row->maximumWidth());
    int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (height < 0)
        height = row->sizeHint().height();
    return qBound(row->minimumHeight(), height, row->maximumHeight());
}

void CardList::place(qsizetype from)
{
    const int width = rowWidth();
    if (width != m_placedWidth) {
        m_placedWidth = width;
        from = 0;
    }
    const int left = (viewport()->width() - qMin(viewport()->width(), m_maxWidth)) / 2 + m_margins.left();
    int y = m_margins.top();
    for (qsizetype i = from - 1; i >= 0; --i) {
        const Row &before = m_rows.at(i);
        if (before.height > 0) {
            y = before.top + before.height + m_spacing;
            break;
        }
    }
    for (qsizetype i = from; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        row.top = y;
        row.height = measure(row.widget);
        if (row.height == 0)
            continue;
        const QRect geometry(left, y, qMin(width, row.widget->maximumWidth()), row.height);
        if (row.widget->geometry() != geometry)
            row.widget->setGeometry(geometry);
        y += row.height + m_spacing;
    }
    int bottom = m_margins.top();
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows.at(i).height > 0) {
            bottom = m_rows.at(i).top + m_rows.at(i).height;
            break;
        }
    }
    const QSize size(viewport()->width(), qMax(bottom + m_margins.bottom(), viewport()->height()));
    if (m_content->size() != size)
        m_content->resize(size);
}

void CardList::placeChanged()
{
    // A row asked for a new height: find the first that changed; those before it stay put.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (measure(m_rows.at(i).widget) != m_rows.at(i).height) {
            place(i);
            return;
        }
    }
}

bool CardList::eventFilter(QObject *watched, QEvent *event)
{
    // Rows changed while the list was not shown send no request: they are measured on showing.
    if (watched == m_content
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        placeChanged();
    return QScrollArea::eventFilter(watched, event);
}

bool CardList::viewportEvent(QEvent *event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        place(m_rows.size());
    return handled;
}

} // namespace lumora
