#pragma once

#include "height_cache.h"

#include <QLabel>

namespace lumora {

// A word-wrapped label that remembers its height per width. A plain QLabel lays its text out
// again each time a layout asks, and nested layouts ask many times for every card of a list.
class WrapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrapLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    mutable HeightCache m_heights{16};
    mutable QString m_measured; // the text the heights belong to
};

} // namespace lumora
