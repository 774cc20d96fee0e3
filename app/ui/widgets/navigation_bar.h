#pragma once

#include <QAbstractButton>
#include <QWidget>

class QButtonGroup;

namespace lumora {

// One destination of the bottom bar: icon over label, the selected one on a pill.
class NavigationButton : public QAbstractButton
{
    Q_OBJECT
public:
    NavigationButton(QString icon, QString labelKey, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QString &labelKey() const { return m_labelKey; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_keyboardFocus = false;
    mutable QSize m_hint;
    void retranslate();

    QString m_icon;
    QString m_labelKey;
};

// The tab bar at the bottom of the home shell, 64 units high, every label always shown.
class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit NavigationBar(QWidget *parent = nullptr);
    void addDestination(const QString &icon, const QString &labelKey);
    void setCurrent(int index);
    int current() const;
    NavigationButton *button(int index) const;

signals:
    void selected(int index);

private:
    QButtonGroup *m_group;
};

} // namespace lumora
