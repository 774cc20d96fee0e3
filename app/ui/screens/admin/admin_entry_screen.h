#pragma once

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace lumora {

class TitleBar;

// A question's full record: what was found, what the user was shown and what they did; one
// result can be marked as the expected answer (a test entry).
class AdminEntryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AdminEntryScreen(qint64 id, QWidget *parent = nullptr);

    static AdminEntryScreen *open(QWidget *context, qint64 id);
    qint64 id() const { return m_id; }
    bool isLoading() const { return m_loading; }

private:
    QCoro::Task<> load();
    QCoro::Task<> markExpected(QJsonObject result);
    void render();
    void retranslate();

    qint64 m_id;
    int m_request = 0;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_entry;
    TitleBar *m_title;
    QPushButton *m_back;
    QVBoxLayout *m_content;
};

} // namespace lumora
