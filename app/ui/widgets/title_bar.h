#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace lumora {

// The bar at the top of a tab: optional leading control, a title, trailing actions.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);
    void setLeading(QWidget *widget);
    void setTitle(const QString &title);
    void addAction(QWidget *widget);
    QLabel *titleLabel() const { return m_title; }

private:
    QHBoxLayout *m_layout;
    QLabel *m_title;
};

} // namespace lumora
