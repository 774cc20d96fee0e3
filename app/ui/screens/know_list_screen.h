#pragma once

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QWidget>

#include <optional>

class QPushButton;
class QScrollArea;

namespace lumora {

// The editors' entry: every knowledge document with its state; a card opens its editor.
class KnowListScreen : public QWidget
{
    Q_OBJECT
public:
    KnowListScreen();
    static KnowListScreen *open(QWidget *context);
    // Lets the settings sheet open this screen.
    static void registerOpener();

    // Asks the service again.
    QCoro::Task<> reload();
    void openEntry(int index);
    void openNewTheme();
    QPushButton *newThemeButton() const { return m_new; }

signals:
    // The list was drawn after an answer or a failure.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showBusy();
    void showError(const QString &text);
    void showDocs(const QJsonArray &docs);
    void setBody(QWidget *body);
    void placeNewButton();
    void watch(QWidget *editor);

    QScrollArea *m_scroll;
    QPushButton *m_new;
    QJsonArray m_docs;
    quint64 m_request = 0;
};

} // namespace lumora
