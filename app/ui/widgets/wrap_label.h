#pragma once

#include "height_cache.h"

#include <QLabel>

namespace lumora {

// A word-wrapped label that remembers its measures: its height per width and its size hints.
// A plain QLabel lays its text out again each time a layout asks, and nested layouts ask many
// times for every card of a list; its own memory of the hints is lost at every polish.
class WrapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrapLabel(const QString &text = {}, QWidget *parent = nullptr);
    explicit WrapLabel(QWidget *parent)
        : WrapLabel(QString(), parent)
    {
    }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void forget() const;
    // setText is not virtual: a changed text is noticed when a measure is asked for.
    void forgetIfTextChanged() const;

    mutable HeightCache m_heights{16};
    mutable QSize m_hint, m_minimum;
    mutable QString m_measured; // the text the measures belong to
};

} // namespace lumora
