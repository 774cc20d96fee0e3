#pragma once

#include "services/velmar_updater.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace lumora {

// The update dialog over the window: what the new version brings, the download with its
// progress, the failure, and the way to install. Its texts are fixed Romanian ones.
class UpdateDialog : public QWidget
{
    Q_OBJECT
public:
    static UpdateDialog *open(QWidget *context, const VelmarUpdateInfo &info);

    // Starts the update, as the main button does.
    void start();
    // Closes the dialog unless the update is required or a download runs.
    void tryDismiss();
    bool isDownloading() const { return m_downloading; }

    // The states the shots show; a download in progress without any network.
    void showDownloadingForShots(double fraction);
    void showFailureForShots(const QString &text);

    ~UpdateDialog() override;

signals:
    // Once, when the dialog closes.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UpdateDialog(QWidget *window, VelmarUpdateInfo info);
    QCoro::Task<> run();
    void close();
    void refresh();
    void place();
    void applyTheme();

    VelmarUpdateInfo m_info;
    bool m_downloading = false;
    bool m_closed = false;
    double m_fraction = 0;
    std::optional<QString> m_status;
    std::optional<QString> m_failure;
    // Where a verified package waits for the user (systems without a silent installer).
    std::optional<QString> m_package;

    QFrame *m_panel;
    QLabel *m_title;
    QLabel *m_forced;
    QScrollArea *m_changes;
    QLabel *m_changelog;
    QProgressBar *m_progress;
    QLabel *m_line;
    QLabel *m_error;
    QPushButton *m_later;
    QPushButton *m_update;
};

// Shows the dialog and returns when it closes; does nothing while one is already shown.
QCoro::Task<> showUpdateDialog(QWidget *context, VelmarUpdateInfo info);

// The occasions of a check with a screen: after the first frame, on return to the foreground
// and from the settings. The manual one yields true when it offered an update.
QCoro::Task<> checkUpdatesOnStart(QWidget *context);
QCoro::Task<> checkUpdatesOnResume(QWidget *context);
QCoro::Task<bool> checkUpdatesManual(QWidget *context);

} // namespace lumora
