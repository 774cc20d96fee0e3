/*
 * Arranges a row whose title has the only stretch, so it takes the spare width and keeps the
 * actions at the far end. Actions line up in the order they are added, while a leading widget goes
 * in at index 0, before everything present. Added widgets become children of the bar.
 */
#include "title_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace lumora {

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(56);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 4, 8, 4);
    m_layout->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setProperty("role", QStringLiteral("title"));
    m_layout->addWidget(m_title, 1);
}

void TitleBar::setLeading(QWidget *widget)
{
    widget->setParent(this);
    m_layout->insertWidget(0, widget);
}

void TitleBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void TitleBar::addAction(QWidget *widget)
{
    widget->setParent(this);
    m_layout->addWidget(widget);
}

} // namespace lumora
