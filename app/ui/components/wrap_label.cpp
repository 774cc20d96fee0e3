/*
 * Answers height requests from a cache keyed by width and asks QLabel only for widths it does not
 * hold.
 */
#include "wrap_label.h"

#include <QEvent>

namespace lumora {

WrapLabel::WrapLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

int WrapLabel::heightForWidth(int width) const
{
    // setText is not virtual: a changed text is noticed here.
    if (text() != m_measured) {
        m_heights.clear();
        m_measured = text();
    }
    if (const std::optional<int> known = m_heights.find(width))
        return *known;
    return m_heights.remember(width, QLabel::heightForWidth(width));
}

void WrapLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        // These changes alter the height but not the text, so the comparison in heightForWidth()
        // would miss them and return an old value.
        m_heights.clear();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace lumora
