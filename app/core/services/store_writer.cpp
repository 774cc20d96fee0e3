#include "store_writer.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QList>
#include <QPointer>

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
        connect(app, &QCoreApplication::aboutToQuit, this, &StoreWriter::writeNow);
}

StoreWriter::~StoreWriter()
{
    writers().removeAll(this);
}

void StoreWriter::writeAllNow()
{
    for (StoreWriter *writer : writers())
        writer->writeNow();
}

void StoreWriter::request()
{
    if (m_running)
        m_dirty = true;
    else
        start();
}

void StoreWriter::start()
{
    m_running = true;
    m_dirty = false;
    run(++m_started, m_generation);
}

QCoro::Task<> StoreWriter::run(quint64 batch, int generation)
{
    QPointer<StoreWriter> self(this);
    // The snapshot is taken now, before the write leaves this thread.
    const bool ok = co_await KeyValueStore::instance().writeInBackground(m_snapshot());
    // A write of a store that was reset since belongs to nobody any more.
    if (!self || generation != m_generation)
        co_return;
    m_done = std::max(m_done, batch);
    m_lastOk = ok;
    m_running = false;
    emit batchDone(batch, ok);
    if (m_dirty)
        start();
}

QCoro::Task<bool> StoreWriter::requestAndWait()
{
    request();
    // A change made while a write runs is carried by the next one.
    const quint64 target = m_dirty ? m_started + 1 : m_started;
    QPointer<StoreWriter> self(this);
    while (self && m_done < target) {
        const auto [batch, ok] = co_await qCoro(this, &StoreWriter::batchDone);
        if (batch >= target)
            co_return ok;
    }
    co_return m_lastOk;
}

void StoreWriter::cancel()
{
    // Starts afresh: a write still in flight no longer holds back the next one, and whoever
    // waited on the old state is let go.
    ++m_generation;
    m_dirty = false;
    m_running = false;
    m_done = m_started;
    emit batchDone(m_started, false);
}

void StoreWriter::writeNow()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const quint64 batch = ++m_started;
    // A direct write first lets queued background writes land, so it comes last.
    const bool ok = KeyValueStore::instance().write(m_snapshot());
    m_done = std::max(m_done, batch);
    m_lastOk = ok;
    emit batchDone(batch, ok);
}

} // namespace lumora
