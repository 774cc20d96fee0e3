#pragma once

#include <QWidget>

class QLabel;

namespace lumora {

class TitleBar;

// What a tab shows until its screen is built: its title bar and an honest "coming soon".
class PlaceholderView : public QWidget
{
    Q_OBJECT
public:
    PlaceholderView(QString titleKey, QString icon, QString bodyKey, QWidget *leading = nullptr,
                    QWidget *parent = nullptr);
    TitleBar *titleBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void repaintIcon();

    QString m_titleKey;
    QString m_iconName;
    QString m_bodyKey;
    TitleBar *m_bar;
    QLabel *m_icon;
    QLabel *m_heading;
    QLabel *m_body;
    bool m_iconStale = true;
};

} // namespace lumora
