#include "key_value_store.h"

#include "json_text.h"
#include "key_value_writer.h"
#include "platform.h"
#include "wal_checkpointer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace lumora {

namespace {

constexpr auto kFileName = "lumora.sqlite";

} // namespace

KeyValueStore &KeyValueStore::instance()
{
    static KeyValueStore store;
    return store;
}

KeyValueStore::KeyValueStore()
{
    open();
}

KeyValueStore::~KeyValueStore()
{
    close();
}

void KeyValueStore::reopen()
{
    auto &store = instance();
    store.close();
    store.m_logged.store(false);
    store.open();
}

void KeyValueStore::close()
{
    // The queued writes land first; then this connection is the last and folds the log into
    // the file on closing.
    m_writer.reset();
    m_inFlight.clear();
    m_checkpointer.reset();
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_usable = false;
}

void KeyValueStore::open()
{
    static int generation = 0;
    m_connection = QStringLiteral("lumora_kv_%1").arg(++generation);
    const QString dir = Platform::config().dataDir;
    if (!QDir().mkpath(dir)) {
        logOnce(QStringLiteral("cannot create the data folder %1").arg(dir));
        return;
    }
    const QString path = QDir(dir).filePath(QLatin1String(kFileName));
    const OpenResult first = openAt(path);
    if (first == OpenResult::Ok)
        return;
    if (first == OpenResult::Failed) {
        logOnce(QStringLiteral("store unusable at %1; running with defaults").arg(path));
        close();
        return;
    }
    // A damaged file must not stop the app: keep it aside for recovery and start afresh.
    close();
    m_connection = QStringLiteral("lumora_kv_%1").arg(++generation);
    const QString aside
        = path + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(
                                                   QStringLiteral("yyyyMMddHHmmss"));
    if (QFile::exists(path) && QFile::rename(path, aside)) {
        qDebug().noquote() << "[KeyValueStore] damaged store kept as" << aside;
        if (openAt(path) == OpenResult::Ok)
            return;
        close();
    }
    logOnce(QStringLiteral("store unusable at %1; running with defaults").arg(path));
}

KeyValueStore::OpenResult KeyValueStore::openAt(const QString &path)
{
    // A first run makes the file; an empty one is what an interrupted first run leaves.
    const QFileInfo existing(path);
    const bool creating = !existing.exists() || existing.size() == 0;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);

    if (!db.open())
        return OpenResult::Failed;
    QSqlQuery q(db);
    // Reading the schema fails on a file that is not a database; a check of every page would
    // cost start-up time that grows with the user's data, and a bad page deeper in only
    // fails its own reads.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return OpenResult::Damaged;
    q.finish();
    // Making a new file flushes it to the disk several times (the switch to WAL, the table),
    // tens of milliseconds of a first start. It holds nothing yet: if the machine fails before
    // it reaches the disk, the next start finds no file, an empty one, or one it keeps aside as
    // damaged, and makes it again. The user's first write then goes through the log with the
    // usual sync, and the first checkpoint flushes the file with it.
    if (creating && !q.exec(QStringLiteral("PRAGMA synchronous=OFF")))
        return OpenResult::Failed;
    // WAL with NORMAL sync: a commit is atomic and needs no flush of its own, so a crash
    // still leaves the old or the new value while large writes stay quick.
    // Large pages make a rewrite of a store of megabytes a few dozen page writes rather than
    // hundreds; the size takes effect only for a new file, older ones keep theirs.
    if (!q.exec(QStringLiteral("PRAGMA page_size=65536"))
        || !q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        // Copying the log into the database (and its flush) is the checkpointer's work, off
        // the interface thread.
        || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"))
        || !q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"))
        || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return OpenResult::Failed;
    m_usable = true;
    m_path = path;
    return OpenResult::Ok;
}

int KeyValueStore::syncLevel() const
{
    if (!m_usable)
        return -1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA synchronous")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

void KeyValueStore::logOnce(const QString &what) const
{
    if (m_logged.exchange(true))
        return;
    qDebug().noquote() << "[KeyValueStore]" << what;
}

std::optional<QByteArray> KeyValueStore::raw(const QString &key) const
{
    if (!m_usable)
        return std::nullopt;
    // A value still on its way to the database is the current one.
    if (const auto pending = m_inFlight.constFind(key); pending != m_inFlight.cend()) {
        if (pending->first > m_writer->done()) {
            if (std::holds_alternative<std::monostate>(pending->second))
                return std::nullopt;
            QByteArray bytes = encodeStoredValue(pending->second);
            return bytes.isNull() ? QByteArray("") : bytes;
        }
        m_inFlight.erase(pending);
    }

    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT CAST(value AS BLOB) FROM kv WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec()) {
        logOnce(QStringLiteral("read failed: %1").arg(q.lastError().text()));
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

std::optional<QString> KeyValueStore::string(const QString &key) const
{
    const auto bytes = raw(key);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QStringList> KeyValueStore::stringList(const QString &key) const
{
    const std::optional<ListText> list = listText(key);
    if (!list)
        return std::nullopt;
    QStringList out;
    out.reserve(list->literals.size());
    for (const QByteArrayView literal : list->literals) {
        const std::optional<QByteArray> text = JsonText::unquote(literal);
        if (!text)
            return std::nullopt;
        out.append(QString::fromUtf8(*text));
    }
    return out;
}

std::optional<KeyValueStore::ListText> KeyValueStore::listText(const QString &key) const
{
    std::optional<QByteArray> bytes = raw(key);
    if (!bytes)
        return std::nullopt;
    ListText out{std::move(*bytes), {}};
    // The views must point into the text the result keeps.
    std::optional<QList<QByteArrayView>> views = JsonText::splitArray(out.text);
    if (!views)
        return std::nullopt;
    out.literals = std::move(*views);
    return out;
}

std::optional<qint64> KeyValueStore::integer(const QString &key) const
{
    const auto text = raw(key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<bool> KeyValueStore::boolean(const QString &key) const
{
    const auto text = raw(key);
    if (text && *text == "true")
        return true;
    if (text && *text == "false")
        return false;
    return std::nullopt;
}

bool KeyValueStore::contains(const QString &key) const
{
    return raw(key).has_value();
}

bool KeyValueStore::setString(const QString &key, const QString &value)
{
    return write({{key, value}});
}

bool KeyValueStore::setStringList(const QString &key, const QStringList &value)
{
    return write({{key, value}});
}

bool KeyValueStore::setInteger(const QString &key, qint64 value)
{
    return write({{key, value}});
}

bool KeyValueStore::setBoolean(const QString &key, bool value)
{
    return write({{key, value}});
}

bool KeyValueStore::remove(const QString &key)
{
    return write({{key, Value{}}});
}

bool KeyValueStore::write(const QHash<QString, Value> &values)
{
    if (!m_usable)
        return false;
    // Written after what was queued before it, or an older value could win.
    if (m_writer) {
        m_writer->drain();
        m_inFlight.clear();
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error;
    if (!commitStoredValues(db, values, error)) {
        logOnce(QStringLiteral("write failed: %1").arg(error));
        return false;
    }
    ++m_writes;
    startCheckpoints();
    m_checkpointer->notify();
    return true;
}

void KeyValueStore::writeSoon(QHash<QString, Value> values)
{
    if (!m_usable || values.isEmpty())
        return;
    startCheckpoints();
    if (!m_writer) {
        m_writer = std::make_unique<KeyValueWriter>(m_path);
        WalCheckpointer *checkpointer = m_checkpointer.get();
        m_writer->onCommitted = [checkpointer] { checkpointer->notify(); };
        m_writer->onFailed = [this](const QString &error) {
            logOnce(QStringLiteral("write failed: %1").arg(error));
        };
    }
    const quint64 done = m_writer->done();
    m_inFlight.removeIf([done](const auto &entry) { return entry.value().first <= done; });
    QHash<QString, Value> pending = values;
    const quint64 number = m_writer->enqueue(std::move(values));
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        m_inFlight.insert(it.key(), {number, it.value()});
    ++m_writes;
}

void KeyValueStore::flush()
{
    if (m_writer)
        m_writer->drain();
}

void KeyValueStore::startCheckpoints()
{
    // Started with the first write: most runs begin with reads only, and a thread started
    // before the first frame slows it.
    if (!m_checkpointer)
        m_checkpointer = std::make_unique<WalCheckpointer>(m_path);
}

} // namespace lumora

