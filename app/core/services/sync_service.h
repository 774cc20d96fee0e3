#pragma once

#include "models/timestamp.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumora {

enum class SyncState { Off, Idle, Syncing, Error };

// Keeps the signed-in user's threads, drafts and studies the same on every device: a pass
// fetches the server's list of each kind, merges it into the local store by change times and
// deletion records, and sends back what the server lacks. Local changes ask for a pass
// through `schedule`; one pass runs at a time.
class SyncService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{5000};
    // Records per upload request; the service refuses very large ones.
    static constexpr int kUploadBatch = 2000;

    static SyncService &instance();

    // Becomes the stores' change callback and follows the sign-in state; starts a pass at
    // once when someone is signed in.
    void init();
    // A pass after the delay, counted from the last call.
    void schedule();
    // A pass now; returns when it has ended. A call during a pass is remembered once.
    QCoro::Task<> sync();

    SyncState state() const { return m_state; }
    // Local time of the last successful pass since sign-in.
    const std::optional<QDateTime> &lastSync() const { return m_lastSync; }
    bool isRunning() const { return m_running; }
    bool isScheduled() const { return m_timer.isActive(); }

    // Tests shorten the wait of `schedule`.
    void setDelay(std::chrono::milliseconds delay) { m_timer.setInterval(delay); }

    SyncService(const SyncService &) = delete;
    SyncService &operator=(const SyncService &) = delete;

signals:
    void changed();

private:
    struct ServerRecord;
    using ServerTimes = QMap<QString, Timestamp>;

    SyncService();
    void reset();
    void authChanged();
    void setState(SyncState state);
    // Throws when the sign-in this pass began with has ended.
    void ensureCurrent(quint64 generation) const;

    QCoro::Task<> pass(quint64 generation);
    QCoro::Task<QList<ServerRecord>> fetch(QString kind, quint64 generation);
    QCoro::Task<> upload(QString kind, QJsonArray put, QJsonObject deletions,
                         std::chrono::milliseconds timeout, quint64 generation,
                         std::function<QCoro::Task<>(QStringList)> forget);
    QCoro::Task<> syncThreads(quint64 generation);
    // Drafts and studies merge alike: a newer server record replaces the local one unless it
    // was deleted here since; a server deletion removes a local record not newer than it; what
    // the server lacks or holds older goes up, with the local deletions.
    template <typename Record, typename Store>
    QCoro::Task<> syncRecords(QString kind, Store &store, std::chrono::milliseconds postTimeout,
                              quint64 generation);

    std::unique_ptr<HttpClient> m_http;
    Headers m_headers;
    SyncState m_state = SyncState::Off;
    std::optional<QDateTime> m_lastSync;
    bool m_running = false;
    bool m_again = false;
    bool m_wired = false;
    // Counts sign-outs; a pass that outlives its sign-in stops at its next step.
    quint64 m_generation = 0;
    QTimer m_timer;
};

} // namespace lumora
