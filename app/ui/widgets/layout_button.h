#pragma once

#include <QPushButton>

namespace lumora {

// A flat button whose content is a layout of labels (list rows, card headers): its size comes
// from that layout, so wrapped lines get their height; the labels let the clicks through.
class LayoutButton : public QPushButton
{
    Q_OBJECT
public:
    explicit LayoutButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

} // namespace lumora
