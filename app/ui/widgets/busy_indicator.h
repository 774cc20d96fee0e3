#pragma once

#include <QWidget>

class QVariantAnimation;

namespace lumora {

// A turning arc in the primary colour, shown while something loads.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr, int size = 36);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QVariantAnimation *m_spin;
};

} // namespace lumora
