/*
 * Keeps the results of QLabel's measuring until something they depend on changes. A measure first
 * compares the current text with the one last measured and clears the stored values if they
 * differ; font, style and contents-rectangle changes clear them through changeEvent().
 */
#include "wrap_label.h"

#include <QEvent>

namespace lumora {

WrapLabel::WrapLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

void WrapLabel::forget() const
{
    m_heights.clear();
    // A default QSize is invalid, which the two hint methods take as not measured yet.
    m_hint = m_minimum = QSize();
}

void WrapLabel::forgetIfTextChanged() const
{
    if (text() == m_measured)
        return;
    forget();
    m_measured = text();
}

int WrapLabel::heightForWidth(int width) const
{
    forgetIfTextChanged();
    if (const std::optional<int> known = m_heights.find(width))
        return *known;
    return m_heights.remember(width, QLabel::heightForWidth(width));
}

QSize WrapLabel::sizeHint() const
{
    forgetIfTextChanged();
    if (!m_hint.isValid())
        m_hint = QLabel::sizeHint();
    return m_hint;
}

QSize WrapLabel::minimumSizeHint() const
{
    forgetIfTextChanged();
    if (!m_minimum.isValid())
        m_minimum = QLabel::minimumSizeHint();
    return m_minimum;
}

void WrapLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        // Cleared before QLabel handles the event, so anything that asks for a measure meanwhile
        // gets a new one.
        forget();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace lumora
