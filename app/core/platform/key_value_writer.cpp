/*
 * Turns store values into bytes and commits them in transactions, either on a caller's connection
 * or through a worker thread that has its own. A batch enters the queue under the mutex; the
 * worker pops it, commits it with the lock released, publishes its number and then calls the
 * matching callback. Destroying the writer lets the queue run empty before the thread is joined.
 */
#include "key_value_writer.h"

#include "json_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace lumora {

// Gives the text that the store's typed reads parse back: 42 becomes "42", true becomes "true",
// and both kinds of list become one JSON array.
QByteArray encodeStoredValue(const KeyValueStore::Value &value)
{
    if (const auto *s = std::get_if<QString>(&value))
        return s->toUtf8();
    if (const auto *list = std::get_if<QStringList>(&value)) {
        QList<QByteArray> literals;
        literals.reserve(list->size());
        for (const QString &text : *list)
            literals.append(JsonText::quote(text.toUtf8()));
        return JsonText::joinArray(literals);
    }
    if (const auto *encoded = std::get_if<KeyValueStore::EncodedList>(&value))
        return JsonText::joinArray(encoded->literals);
    if (const auto *n = std::get_if<qint64>(&value))
        return QByteArray::number(*n);
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    // Reached for monostate, which stands for removal; commitStoredValues tests for it first and
    // deletes the row instead.
    return {};
}

bool commitStoredValues(QSqlDatabase &db, const QHash<QString, KeyValueStore::Value> &values,
                        QString &error)
{
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    QSqlQuery put(db);
    // Values go in as UTF-8 bytes made text by SQLite itself: binding a QString would have
    // every large value converted to UTF-16 and back.
    put.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO kv (key, value) VALUES (?, CAST(? AS TEXT))"));
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM kv WHERE key = ?"));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        bool ok = false;
        if (std::holds_alternative<std::monostate>(it.value())) {
            del.addBindValue(it.key());
            ok = del.exec();
            if (!ok)
                error = del.lastError().text();
        } else {
            put.addBindValue(it.key());
            QByteArray bytes = encodeStoredValue(it.value());
            // A null array would be bound as NULL.
            if (bytes.isNull())
                bytes = QByteArray("");
            put.addBindValue(bytes);
            ok = put.exec();
            if (!ok)
                error = put.lastError().text();
        }
        // The first failure undoes the rows already put or deleted in this loop, so the batch
        // stays all or nothing.
        if (!ok) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

KeyValueWriter::KeyValueWriter(const QString &databasePath)
{
    // Started in the body, when the mutex, queue and flags that run uses exist. The path is copied
    // because the thread may read it after the constructor has returned.
    m_thread = std::thread([this, databasePath] { run(databasePath); });
}

KeyValueWriter::~KeyValueWriter()
{
    {
        // Set under the mutex, so the worker cannot test its wait condition, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

quint64 KeyValueWriter::enqueue(QHash<QString, KeyValueStore::Value> values)
{
    quint64 number = 0;
    {
        std::lock_guard lock(m_mutex);
        // Numbering and queueing under one lock keeps the numbers in queue order. The first is 1,
        // so a done() of 0 means that nothing has been tried yet.
        number = ++m_next;
        m_queue.emplace_back(number, std::move(values));
    }
    m_wake.notify_one();
    return number;
}

void KeyValueWriter::drain()
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, as the last batch may have been popped and still be in the
    // middle of its commit.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void KeyValueWriter::run(QString path)
{
    static std::atomic<int> generation{0};
    const QString name = QStringLiteral("lumora_kv_writer_%1").arg(++generation);
    {
        // A connection belongs to the thread that made it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QString openError;
        if (!db.open()) {
            openError = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // The flush level belongs to each connection; the same as the interface thread's.
            if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
                openError = q.lastError().text();
        }
        for (;;) {
            std::pair<quint64, QHash<QString, KeyValueStore::Value>> batch;
            {
                std::unique_lock lock(m_mutex);
                // Cleared only after the previous batch's callback has returned, so drain waits
                // for the callbacks too.
                m_busy = false;
                if (m_queue.empty())
                    m_idle.notify_all();
                // Whatever is queued is written before stopping: nothing given is lost.
                m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                if (m_queue.empty())
                    break;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            // A failed open does not end the thread: each batch then fails with that reason but
            // still counts as tried, so drain can return.
            QString error = openError;
            const bool ok = error.isEmpty() && commitStoredValues(db, batch.second, error);
            // The values are let go here, not on the interface thread.
            batch.second.clear();
            // Published after the attempt: a reader that sees this number stops using its pending
            // copy and asks the database, which after a failure still holds the old value.
            m_done.store(batch.first, std::memory_order_release);
            if (ok && onCommitted)
                onCommitted();
            else if (!ok && onFailed)
                onFailed(error);
        }
        db.close();
    }
    // Stands outside the block because Qt wants no handle to a connection left when its name is
    // removed.
    QSqlDatabase::removeDatabase(name);
}

} // namespace lumora
