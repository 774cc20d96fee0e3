#pragma once

#include "models/relevance.h"

#include <QColor>
#include <QWidget>

namespace lumora {

// The small dot that shows how close a verse is to the question. Takes no space for an unknown
// level; `departe` is only outlined.
class RelevanceDot : public QWidget
{
    Q_OBJECT
public:
    explicit RelevanceDot(Relevance relevance, int diameter = 10, QWidget *parent = nullptr);

    Relevance relevance() const { return m_relevance; }
    void setRelevance(Relevance relevance);

    // The colour of a level in the current theme (the thread screens use it too).
    static QColor color(const QWidget *context, Relevance relevance);
    // The level in words; empty for `necunoscut`.
    static QString text(Relevance relevance);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();

    Relevance m_relevance;
    int m_diameter;
};

} // namespace lumora
