#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumora {

class AppSheet;

// The screens the settings sheet leads to live above the components, so their owners register
// how to open them; an entry whose screen is not registered is not shown.
class SettingsLinks
{
public:
    using Opener = std::function<void(QWidget *context)>;
    // Yields true when it offered an update.
    using UpdateCheck = std::function<QCoro::Task<bool>(QWidget *context)>;

    static void setKnowledge(Opener open);
    static void setAdmin(Opener open);
    static void setUpdateCheck(UpdateCheck check);
    static const Opener &knowledge();
    static const Opener &admin();
    static const UpdateCheck &updateCheck();
};

// The sheet's content: language, the editors' and administrators' entries, the search-log
// switch and the version.
class SettingsSheet : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSheet(AppSheet *sheet);

private:
    void retranslate();
    void rebuildRoles();
    void showVersion();
    QCoro::Task<> loadVersion();
    QCoro::Task<> checkForUpdate();
    QWidget *divider();

    QPointer<AppSheet> m_sheet;
    QLabel *m_title;
    QLabel *m_languageLabel;
    QPushButton *m_romanian;
    QPushButton *m_english;
    QWidget *m_roles;
    QVBoxLayout *m_rolesLayout;
    QCheckBox *m_logSwitch;
    QLabel *m_logBody;
    QLabel *m_versionIcon;
    QLabel *m_version;
    QPushButton *m_checkUpdate = nullptr;
    std::optional<QString> m_versionText;
};

// Opens the settings over the window of `context` and returns when they close.
QCoro::Task<> showSettingsSheet(QWidget *context);

} // namespace lumora
