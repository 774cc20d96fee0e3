#pragma once

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace lumora {

// The answer of an update check.
struct VelmarUpdateInfo
{
    bool available = false;
    // The update is required: the dialog cannot be put off.
    bool force = false;
    std::optional<QString> latestVersionName;
    std::optional<QString> changelog;
    std::optional<QString> downloadUrl;
    std::optional<qint64> fileSize;
    std::optional<QString> sha256;

    // An answer of check-update.php; the empty answer unless it offers a download.
    static VelmarUpdateInfo fromJson(const QJsonObject &object);
};

// A download failure that retrying at once would not mend; its text is shown as it is.
class UpdateFailure : public std::exception
{
public:
    explicit UpdateFailure(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// Checks for a newer version, downloads it with resumption and verifies it. Program-wide
// state, no instance; the dialog and the checks with a screen are in the ui.
class VelmarUpdater
{
public:
    using Progress = std::function<void(double fraction)>;
    using Status = std::function<void(const QString &text)>;
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using Clock = std::function<QDateTime()>;

    // 1.4.2+7 gives 10402, 2.0 gives 20000; pieces that are not numbers count 0.
    static int codeFrom(const QString &version);

    // Never fails: any failure gives the empty answer and a debug line.
    static QCoro::Task<VelmarUpdateInfo> check();

    // The three occasions of a check. Each gives what to offer, or none. At start the left-over
    // installers are removed first; on resume nothing is asked while the dialog shows or within
    // an hour of the last check.
    static QCoro::Task<std::optional<VelmarUpdateInfo>> checkOnStart();
    static QCoro::Task<std::optional<VelmarUpdateInfo>> checkOnResume();
    static QCoro::Task<std::optional<VelmarUpdateInfo>> checkManual();
    static std::optional<QDateTime> lastCheck();

    // At most one update dialog at a time.
    static bool isShowing();
    static void setShowing(bool showing);

    // Downloads into the update folder, resuming a partial file, and verifies the digest.
    // Gives the file; throws UpdateFailure for the permanent failures, anything else otherwise.
    static QCoro::Task<QString> download(VelmarUpdateInfo info, Progress onProgress,
                                         Status onStatus);
    // Removes every file of the update folder but the partial downloads.
    static void cleanup();

    // A Windows installer is started silently and the program ends; gives false, without
    // ending, when the file is no Windows installer (a Linux package is opened by the ui).
    // Throws when the installer does not start.
    static QCoro::Task<bool> install(QString file);
    static bool isWindowsInstaller(const QString &file);
    // The silent options of the Inno Setup installer.
    static QStringList installerArguments();

    // The SHA-256 of a file in lower-case hex, computed off the UI thread; none when unreadable.
    static QCoro::Task<std::optional<QString>> sha256Of(QString file);

    // Https only, or plain http to this computer; gives the reason of a refusal.
    static std::optional<QString> urlProblem(const QUrl &url);
    // The folder of the downloads, made when missing.
    static QString updateFolder();
    // Where a download from `url` ends up; the partial file adds ".part".
    static QString targetFor(const QUrl &url);

    // Tests: short waits, a clock of their own and a folder of their own; forgotten on reset.
    static void setWaitForTests(Wait wait);
    static void setClockForTests(Clock clock);
    static void setFolderForTests(QString folder);
};

} // namespace lumora
