#pragma once

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QModelIndex;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lumora {

class AdminQuestionLog;
class BusyIndicator;
class FlowLayout;
class TitleBar;

// The questions tab: overall figures, the filters and the log, a page at a time.
class AdminQuestionsTab : public QWidget
{
    Q_OBJECT
public:
    explicit AdminQuestionsTab(QWidget *parent = nullptr);
    AdminQuestionLog *log() const { return m_log; }
    void reload();

private:
    void render();
    void renderSummary();
    void open(const QModelIndex &index);

    AdminQuestionLog *m_log;
    QWidget *m_summary;
    FlowLayout *m_figures;
    QWidget *m_filters;
    QWidget *m_errorView;
    QLabel *m_errorText;
    QLabel *m_empty;
    QListView *m_list;
    BusyIndicator *m_busy;
    QPushButton *m_more;
};

// The groups tab: similar questions gathered, for the weak ones or for all.
class AdminGroupsTab : public QWidget
{
    Q_OBJECT
public:
    explicit AdminGroupsTab(QWidget *parent = nullptr);
    void reload();
    const QString &filter() const { return m_filter; }

private:
    QCoro::Task<> load();
    void render();

    QString m_filter = QStringLiteral("weak");
    int m_request = 0;
    bool m_loading = false;
    std::optional<QString> m_error;
    QJsonObject m_answer;
    QSet<int> m_expanded;
    QVBoxLayout *m_content;
};

// The users tab: everyone with their role; the administrator's own row cannot be changed.
class AdminUsersTab : public QWidget
{
    Q_OBJECT
public:
    explicit AdminUsersTab(QWidget *parent = nullptr);
    void reload();

private:
    QCoro::Task<> load();
    QCoro::Task<> changeRole(QJsonObject user, QString role);
    void render();

    int m_request = 0;
    bool m_loading = false;
    std::optional<QString> m_error;
    QJsonArray m_users;
    QVBoxLayout *m_content;
};

// Administration over the whole window: questions, groups, users.
class AdminScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AdminScreen(QWidget *parent = nullptr);

    static AdminScreen *open(QWidget *context);
    // Lets the settings sheet open this screen.
    static void registerOpener();

    void selectTab(int index);
    int currentTab() const;
    AdminQuestionsTab *questions() const { return m_questions; }
    AdminGroupsTab *groups() const { return m_groups; }
    AdminUsersTab *users() const { return m_users; }

private:
    void retranslate();

    TitleBar *m_title;
    QPushButton *m_back;
    QPushButton *m_reload;
    QPushButton *m_tabs[3];
    QStackedWidget *m_stack;
    AdminQuestionsTab *m_questions;
    AdminGroupsTab *m_groups;
    AdminUsersTab *m_users;
};

// The text for an administration failure: "adm_error" with the error's own words.
QString adminErrorText(const QString &code);

} // namespace lumora
