/*
 * Keeps threads, drafts and studies in step with the server. A sign-in, a local change or the
 * timer leads to sync(), which runs one pass at a time; for each kind the pass loads the store,
 * fetches the server's rows, applies those that win by time, then uploads what the server lacks
 * along with the local deletions. Between steps ensureCurrent compares the pass's generation with
 * m_generation and throws SignedOut once the sign-in has ended. A request arriving during a pass
 * is remembered in m_again and scheduled afterwards.
 */
#include "sync_service.h"

#include "auth_service.h"
#include "draft_store.h"
#include "models/draft.h"
#include "models/json_read.h"
#include "models/study.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "platform/response_rules.h"
#include "platform/service_error.h"
#include "study_store.h"
#include "thread_store.h"

#include <QDebug>

namespace lumora {

namespace {

constexpr std::chrono::milliseconds kTimeout{30000};
constexpr std::chrono::milliseconds kStudiesPostTimeout{60000};

// The sign-in a pass began with has ended: the pass stops quietly.
struct SignedOut
{};

bool signedIn()
{
    return AuthService::instance().isSignedIn();
}

// Whole milliseconds by which the local copy is newer, truncated towards zero.
qint64 newerByMillis(const Timestamp &local, const Timestamp &server)
{
    // Example: 5,000,900 against 5,000,000 microseconds gives 900 / 1000 = 0, which serverHasIt
    // takes as already held; 5,001,000 gives 1 and is sent.
    return (local.micros() - server.micros()) / 1000;
}

// The server already holds this copy (or a newer one) when the local one is not newer by at
// least a whole millisecond.
bool serverHasIt(const QMap<QString, Timestamp> &serverTimes, const QString &uid,
                 const Timestamp &updated)
{
    const auto it = serverTimes.constFind(uid);
    return it != serverTimes.cend() && newerByMillis(updated, *it) < 1;
}

bool deletedLocallySince(const QMap<QString, Timestamp> &deleted, const QString &uid,
                         const Timestamp &remoteTime)
{
    // On equal times the local deletion wins, and the server's copy is not brought back.
    const auto it = deleted.constFind(uid);
    return it != deleted.cend() && *it >= remoteTime;
}

QJsonObject deletionsOf(const QMap<QString, Timestamp> &deleted)
{
    QJsonObject out;
    for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
        out.insert(it.key(), it->toIso());
    return out;
}

} // namespace

// One row of the server's list as fetch read it. A row with neither `deleted` nor `data` changes
// nothing in the store, but its `updated` still decides whether the local copy is sent.
struct SyncService::ServerRecord
{
    QString uid;
    Timestamp updated;
    std::optional<Timestamp> deleted;
    std::optional<QJsonObject> data;
};

SyncService &SyncService::instance()
{
    static SyncService service;
    static const bool hooked = [] {
        Platform::addResetHook([] { service.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return service;
}

SyncService::SyncService()
    : m_http(std::make_unique<HttpClient>())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelay);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fireAndForget(sync(), "SyncService"); });
}

void SyncService::reset()
{
    m_timer.stop();
    m_timer.setInterval(kDelay);
    disconnect(&AuthService::instance(), nullptr, this, nullptr);
    m_http = std::make_unique<HttpClient>();
    m_headers.clear();
    m_state = SyncState::Off;
    m_lastSync.reset();
    m_running = false;
    m_again = false;
    m_wired = false;
    ++m_generation;
}

void SyncService::init()
{
    const auto ask = [] { SyncService::instance().schedule(); };
    // Set on every init(), as a store's own reset may have dropped its callback; the signal below
    // is connected once, or each change of sign-in would be handled twice.
    ThreadStore::instance().setOnChanged(ask);
    DraftStore::instance().setOnChanged(ask);
    StudyStore::instance().setOnChanged(ask);
    if (!m_wired) {
        m_wired = true;
        connect(&AuthService::instance(), &AuthService::changed, this,
                &SyncService::authChanged);
    }
    // The user may have been signed in before the connection existed, and no signal would come for
    // that.
    authChanged();
}

void SyncService::setState(SyncState state)
{
    m_state = state;
}

void SyncService::authChanged()
{
    if (!signedIn()) {
        ++m_generation;
        m_state = SyncState::Off;
        m_lastSync.reset();
        emit changed();
        return;
    }
    // Only the step out of Off starts a pass; a further changed signal during the same sign-in
    // does nothing.
    if (m_state != SyncState::Off)
        return;
    m_state = SyncState::Idle;
    emit changed();
    fireAndForget(sync(), "SyncService");
}

void SyncService::schedule()
{
    if (!signedIn())
        return;
    // Starting a running timer begins its interval anew, so a burst of changes leads to one pass,
    // kDelay after the last of them.
    m_timer.start();
}

void SyncService::ensureCurrent(quint64 generation) const
{
    // The generation catches a sign-out followed by a new sign-in, which signedIn() alone would
    // not notice.
    if (generation != m_generation || !signedIn())
        throw SignedOut{};
}

QCoro::Task<> SyncService::sync()
{
    if (!signedIn())
        co_return;
    // Two passes at once would share m_headers and could upload the same records twice. The second
    // caller returns at once, and the running pass schedules another when it ends.
    if (m_running) {
        m_again = true;
        co_return;
    }
    m_running = true;
    m_state = SyncState::Syncing;
    emit changed();

    const quint64 generation = m_generation;
    bool succeeded = false;
    // SignedOut is no std::exception, so it has its own handler, which logs nothing. Whatever the
    // failure, it stops here with `succeeded` still false, and the state below is worked out from
    // that.
    try {
        co_await pass(generation);
        succeeded = true;
    } catch (const SignedOut &) {
    } catch (const ServiceError &error) {
        qDebug().noquote() << "[SyncService] trecere eșuată:" << error.toString();
    } catch (const std::exception &error) {
        qDebug().noquote() << "[SyncService] trecere eșuată:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[SyncService] trecere eșuată";
    }

    if (generation == m_generation && signedIn()) {
        if (succeeded)
            m_lastSync = QDateTime::currentDateTime();
        m_state = succeeded ? SyncState::Idle : SyncState::Error;
    } else if (!signedIn()) {
        // Signed out meanwhile: no error to show, and local changes stay for the next user.
        m_state = SyncState::Off;
    } else {
        // Signed out and in again during the pass: the new sign-in's own pass follows.
        m_state = SyncState::Idle;
    }
    m_running = false;
    emit changed();
    // Goes through schedule(), so the repeat waits out kDelay and is dropped if nobody is signed
    // in.
    if (m_again) {
        m_again = false;
        schedule();
    }
}

QCoro::Task<> SyncService::pass(quint64 generation)
{
    // Each store is loaded before it is compared with the server: an unloaded store would look
    // empty, and its records and deletions would be missed. A failure in one kind ends the pass,
    // leaving the kinds after it for a later one.
    co_await ThreadStore::instance().load();
    ensureCurrent(generation);
    const std::optional<QString> token = co_await AuthService::instance().accessToken();
    ensureCurrent(generation);
    if (!token)
        throw SyncError(QStringLiteral("no token"));
    m_headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()},
                 {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};

    co_await syncThreads(generation);
    co_await DraftStore::instance().load();
    ensureCurrent(generation);
    auto awaitedDrafts = syncRecords<Draft>(QStringLiteral("drafts"), DraftStore::instance(),
                                            kTimeout, generation);
    co_await std::move(awaitedDrafts);
    co_await StudyStore::instance().load();
    ensureCurrent(generation);
    auto awaitedStudies = syncRecords<Study>(QStringLiteral("studies"), StudyStore::instance(),
                                             kStudiesPostTimeout, generation);
    co_await std::move(awaitedStudies);
}

QCoro::Task<QList<SyncService::ServerRecord>> SyncService::fetch(QString kind, quint64 generation)
{
    auto awaited = ResponseRules::sync(
        m_http->get(HttpClient::apiUrl(kind + QStringLiteral(".php")), m_headers, kTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    ensureCurrent(generation);
    const QJsonValue list = answer.value(kind);
    // A missing or null list counts as empty; any other type is an error, as toArray() would
    // quietly turn it into a server without records.
    if (!list.isUndefined() && !list.isNull() && !list.isArray())
        throw SyncError(QStringLiteral("server"));
    QList<ServerRecord> records;
    const QJsonArray rows = list.toArray();
    records.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            continue;
        const QJsonObject object = row.toObject();
        ServerRecord record;
        record.uid = JsonRead::text(object.value(QLatin1String("uid")));
        if (record.uid.isEmpty())
            continue;
        const QJsonValue updated = object.value(QLatin1String("updated"));
        // A missing or unreadable time becomes the epoch, so a local copy with a present-day time
        // counts as newer and is uploaded.
        record.updated = (updated.isString() ? Timestamp::parse(updated.toString()) : std::nullopt)
                             .value_or(Timestamp::epoch());
        const QJsonValue deleted = object.value(QLatin1String("deleted"));
        if (deleted.isString())
            record.deleted = Timestamp::parse(deleted.toString());
        const QJsonValue data = object.value(QLatin1String("data"));
        if (data.isObject())
            record.data = data.toObject();
        records.append(std::move(record));
    }
    co_return records;
}

QCoro::Task<> SyncService::upload(QString kind, QJsonArray put, QJsonObject deletions,
                                  std::chrono::milliseconds timeout, quint64 generation,
                                  std::function<QCoro::Task<>(QStringList)> forget)
{
    if (put.isEmpty() && deletions.isEmpty())
        co_return;
    const QUrl url = HttpClient::apiUrl(kind + QStringLiteral(".php"));
    const QStringList deletedUids = deletions.keys();
    // In batches, so that a large first upload stays within what the service accepts.
    qsizetype putAt = 0;
    qsizetype deleteAt = 0;
    // Puts fill a batch first and deletions take the room left. Were kUploadBatch 3, then 4 puts
    // and 3 deletions would go as 3 puts, then 1 put with 2 deletions, then 1 deletion.
    // kUploadBatch must be above zero, or neither index would move and the loop would not end.
    while (putAt < put.size() || deleteAt < deletedUids.size()) {
        QJsonArray putBatch;
        QJsonObject deleteBatch;
        QStringList sent;
        while (putAt < put.size() && putBatch.size() < kUploadBatch)
            putBatch.append(put.at(putAt++));
        while (deleteAt < deletedUids.size() && putBatch.size() + deleteBatch.size() < kUploadBatch) {
            const QString &uid = deletedUids.at(deleteAt++);
            deleteBatch.insert(uid, deletions.value(uid));
            sent.append(uid);
        }
        QJsonObject body{{QStringLiteral("put"), putBatch},
                         {QStringLiteral("delete"), deleteBatch}};
        co_await ResponseRules::sync(m_http->postJson(url, std::move(body), m_headers, timeout));
        // Checked before `forget`: after a sign-out the deletions stay recorded and are sent again
        // by a later pass.
        ensureCurrent(generation);
        // Only what this request carried: deletions recorded meanwhile are still to be sent.
        if (!sent.isEmpty())
            co_await forget(sent);
    }
}

QCoro::Task<> SyncService::syncThreads(quint64 generation)
{
    auto awaited2 = fetch(QStringLiteral("threads"), generation);
    const QList<ServerRecord> records = co_await std::move(awaited2);
    ThreadStore &store = ThreadStore::instance();
    QMap<QString, Timestamp> serverTimes;
    for (const ServerRecord &record : records) {
        // Noted before the checks below can skip the row, so even a row that cannot be used keeps
        // a local copy that is no newer from being uploaded.
        serverTimes.insert(record.uid, record.updated);
        const std::shared_ptr<StudyThread> local = store.byUid(record.uid);
        if (!record.deleted && record.data) {
            std::shared_ptr<StudyThread> remote;
            try {
                remote = StudyThread::fromJson(*record.data);
            } catch (const std::exception &) {
                continue; // a record that is not a thread is skipped
            }
            if (!remote || remote->uid() != record.uid)
                continue;
            if (deletedLocallySince(store.deleted(), record.uid, remote->updated()))
                continue;
            // An existing thread is merged whichever side is newer, where syncRecords lets the
            // newer record replace the older.
            if (local)
                local->mergeFrom(*remote);
            else
                co_await store.putFromServer(remote);
            ensureCurrent(generation);
        }
        // Example: deleted on the server at 10:00, a thread last updated at 09:59 goes, while one
        // updated at 10:01 stays.
        if (record.deleted && local && *record.deleted >= local->updated()) {
            // Recorded as a local deletion, sent back below and followed by another pass.
            co_await store.remove(record.uid);
            ensureCurrent(generation);
        }
    }

    QJsonArray put;
    for (const std::shared_ptr<StudyThread> &thread : store.threads()) {
        if (!serverHasIt(serverTimes, thread->uid(), thread->updated()))
            put.append(thread->toJson());
    }
    co_await upload(QStringLiteral("threads"), std::move(put), deletionsOf(store.deleted()),
                    kTimeout, generation,
                    [](QStringList uids) { return ThreadStore::instance().forgetDeleted(uids); });
}

namespace {

// Drafts are values in their store; studies are shared objects.
std::optional<Draft> localOf(const DraftStore &store, const QString &uid)
{
    return store.byUid(uid);
}

std::shared_ptr<Study> localOf(const StudyStore &store, const QString &uid)
{
    return store.byUid(uid);
}

QList<Draft> allOf(const DraftStore &store)
{
    return store.all();
}

QList<std::shared_ptr<Study>> allOf(const StudyStore &store)
{
    return store.studies();
}

const Draft &recordOf(const Draft &draft)
{
    return draft;
}

const Study &recordOf(const std::shared_ptr<Study> &study)
{
    return *study;
}

Draft toStored(Draft draft)
{
    return draft;
}

std::shared_ptr<Study> toStored(Study study)
{
    return std::make_shared<Study>(std::move(study));
}

} // namespace

// The pass for drafts and studies; localOf, allOf, recordOf and toStored hide how each store hands
// out its records. Their overloads must be declared above this template, where the plain names are
// looked up. The newer copy replaces the older as a whole, with no merging of contents.
template <typename Record, typename Store>
QCoro::Task<> SyncService::syncRecords(QString kind, Store &store,
                                       std::chrono::milliseconds postTimeout,
                                       quint64 generation)
{
    auto awaitedFetch = fetch(kind, generation);
    const QList<ServerRecord> records = co_await std::move(awaitedFetch);
    QMap<QString, Timestamp> serverTimes;
    for (const ServerRecord &record : records) {
        serverTimes.insert(record.uid, record.updated);
        const auto local = localOf(store, record.uid);
        if (!record.deleted && record.data) {
            std::optional<Record> remote = Record::fromJson(*record.data);
            if (remote && remote->uid.isEmpty())
                remote->uid = record.uid;
            if (!remote || remote->uid != record.uid)
                continue;
            if (deletedLocallySince(store.deleted(), record.uid, remote->updatedAt))
                continue;
            // On equal times the local copy stays, so a record this device uploaded is not stored
            // again when it comes back.
            if (!local || local->updatedAt < remote->updatedAt) {
                auto awaitedPut = store.putFromServer(toStored(std::move(*remote)));
                co_await std::move(awaitedPut);
                ensureCurrent(generation);
            }
        }
        // For studies, removeFromServer records no local deletion, so unlike the thread case
        // nothing is sent back for it.
        if (record.deleted && local && *record.deleted >= local->updatedAt) {
            auto awaitedRemove = store.removeFromServer(record.uid);
            co_await std::move(awaitedRemove);
            ensureCurrent(generation);
        }
    }

    QJsonArray put;
    for (const auto &held : allOf(store)) {
        const Record &item = recordOf(held);
        if (!serverHasIt(serverTimes, item.uid, item.updatedAt))
            put.append(item.toJson());
    }
    // The lambda keeps a reference to the store, which must therefore outlive the upload; pass()
    // hands in the singletons.
    auto awaitedUpload = upload(kind, std::move(put), deletionsOf(store.deleted()), postTimeout,
                                generation, [&store](QStringList uids) {
                                    return store.forgetDeleted(std::move(uids));
                                });
    co_await std::move(awaitedUpload);
}

} // namespace lumora
