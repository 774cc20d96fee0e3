#include "store_writer.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>

namespace lumora {

namespace {

QList<StoreWriter *> &writers()
{
    static QList<StoreWriter *> all;
    return all;
}

} // namespace

StoreWriter::StoreWriter(Snapshot snapshot, QObject *parent)
    : QObject(parent)
    , m_snapshot(std::move(snapshot))
{
    writers().append(this);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            writeNow();
            // The stores' records may point into texts the stores free when they go; nothing
            // may still be reading them on the writing thread by then.
            KeyValueStore::instance().flush();
        });
}

StoreWriter::~StoreWriter()
{
    writers().removeAll(this);
}

void StoreWriter::writeAllNow()
{
    for (StoreWriter *writer : writers())
        writer->writeNow();
    KeyValueStore::instance().flush();
}

void StoreWriter::request()
{
    m_pending = true;
    if (m_posted)
        return;
    m_posted = true;
    const int generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            handOver();
    });
}

void StoreWriter::handOver()
{
    if (!m_pending)
        return;
    m_pending = false;
    m_posted = false;
    ++m_generation;
    // Joining and writing megabytes happens off this thread; only the gathering of the values
    // is done here.
    KeyValueStore::instance().writeSoon(m_snapshot());
}

void StoreWriter::hold()
{
    m_pending = true;
}

QCoro::Task<bool> StoreWriter::requestAndWait()
{
    co_return write();
}

void StoreWriter::cancel()
{
    m_pending = false;
    m_posted = false;
    ++m_generation;
}

void StoreWriter::writeNow()
{
    if (m_pending)
        write();
}

bool StoreWriter::write()
{
    // Everything gathered so far goes with this write.
    m_pending = false;
    m_posted = false;
    ++m_generation;
    return KeyValueStore::instance().write(m_snapshot());
}

} // namespace lumora
