#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <variant>

namespace lumora {

class KeyValueWriter;
class WalCheckpointer;

// The local key-value store: one SQLite file in the data folder. Every write is one
// transaction, so a crash leaves the old or the new value. Nothing here throws or reports a
// failure to callers; a failure is logged once.
class KeyValueStore
{
public:
    // A list of texts kept as their JSON string literals (see JsonText), so that a caller
    // holding many large elements re-encodes only the ones that changed.
    struct EncodedList
    {
        QList<QByteArray> literals;
    };
    using Value = std::variant<std::monostate, QString, QStringList, qint64, bool, EncodedList>;

    static KeyValueStore &instance();

    // False when the database could not be opened or created: reads give defaults, writes do
    // nothing.
    bool isUsable() const { return m_usable; }

    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    // A string list as written: its whole text and its elements' JSON string literals
    // (UTF-8), which point into that text, so a list of megabytes is read without copying
    // each element.
    struct ListText
    {
        QByteArray text;
        QList<QByteArrayView> literals;
    };
    std::optional<ListText> listText(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    bool contains(const QString &key) const;

    // Each returns whether the value reached the disk; callers may ignore it.
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool setInteger(const QString &key, qint64 value);
    bool setBoolean(const QString &key, bool value);
    bool remove(const QString &key);

    // Several keys in one transaction: all of them land or none does. A monostate value
    // removes its key.
    // Waits for the writes given to writeSoon before it.
    bool write(const QHash<QString, Value> &values);
    // The same transaction, written on a thread of its own; returns at once. Reads see the
    // values straight away, a later write() lands after them, and closing waits for them.
    void writeSoon(QHash<QString, Value> values);
    // Waits until what writeSoon was given has been written (or has failed).
    void flush();
    // How many transactions have been given to the database in this run (benchmarks count
    // writes).
    quint64 writeCount() const { return m_writes; }

    // How writes are flushed (SQLite's `synchronous`: 0 off, 1 normal, 2 full); -1 when the
    // store is unusable.
    int syncLevel() const;

    // Closes the database and opens it again at the configured data folder (tests).
    static void reopen();

    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

private:
    KeyValueStore();
    void open();
    void close();
    enum class OpenResult { Ok, Damaged, Failed };
    OpenResult openAt(const QString &path);
    std::optional<QByteArray> raw(const QString &key) const;
    void logOnce(const QString &what) const;
    void startCheckpoints();

    QString m_connection;
    bool m_usable = false;
    QString m_path;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    std::unique_ptr<KeyValueWriter> m_writer;
    // Values given to the writer, with the number of their transaction, until it is written.
    mutable QHash<QString, std::pair<quint64, Value>> m_inFlight;

    mutable std::atomic<bool> m_logged = false;
    quint64 m_writes = 0;
};

} // namespace lumora
