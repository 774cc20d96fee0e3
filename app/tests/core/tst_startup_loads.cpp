/*
 * Checks how StartupLoads runs a set of named loads side by side under a time limit. run() gives
 * true when all loads ended in time and false when the limit came first; loads still running then
 * go on in the background until allDone is emitted.
 */
#include "platform/async.h"
#include "services/startup_loads.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace lumora;
using namespace std::chrono_literals;

class TestStartupLoads : public QObject
{
    Q_OBJECT

private slots:
    void allFinishingInTimeEndTheWaitAtOnce()
    {
        StartupLoads loads;
        QStringList order;
        // Each coroutine reads its captures from the lambda object after the sleep as well, so
        // StartupLoads has to keep that object until the load ends.
        for (const QString name : {"threads", "auth", "reader"})
            loads.add(name, [&order, name]() -> QCoro::Task<> {
                order << name + "-start";
                co_await QCoro::sleepFor(20ms);
                order << name + "-end";
            });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(lumora::waitFor(loads.run(3s)));
        // Well below the limit of 3 s, so the wait was ended by the loads and not by the clock.
        QVERIFY(clock.elapsed() < 2000);
        // Started together, in the order given, before any finished.
        QCOMPARE(order.mid(0, 3), QStringList({"threads-start", "auth-start", "reader-start"}));
        QCOMPARE(loads.pending(), 0);
    }

    void slowLoadDoesNotHoldTheWindowAndFinishesLater()
    {
        StartupLoads loads;
        bool slowDone = false, fastDone = false;
        loads.add("fast", [&]() -> QCoro::Task<> {
            fastDone = true;
            co_return;
        });
        loads.add("slow", [&]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(600ms);
            slowDone = true;
        });
        // The load holds references to the locals above, so the case also has to wait for this
        // signal before it may return.
        QSignalSpy allDone(&loads, &StartupLoads::allDone);
        // The limit of 150 ms passes long before the 600 ms load is done, so the result is false
        // with one load pending.
        QVERIFY(!lumora::waitFor(loads.run(150ms)));
        QVERIFY(fastDone);
        QVERIFY(!slowDone);
        QCOMPARE(loads.pending(), 1);
        // Not cancelled: it completes in the background.
        QVERIFY(allDone.wait(3000));
        QVERIFY(slowDone);
    }

    void failingLoadDoesNotFailTheWait()
    {
        StartupLoads loads;
        bool otherRan = false;
        loads.add("broken", []() -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The exception is then kept in the task instead of leaving the call itself.
            throw std::runtime_error("unreadable");
            co_return;
        });
        loads.add("other", [&]() -> QCoro::Task<> {
            otherRan = true;
            co_return;
        });
        // A load that failed counts as finished, so the wait still reports success.
        QVERIFY(lumora::waitFor(loads.run(1s)));
        QVERIFY(otherRan);
    }
};

QTEST_GUILESS_MAIN(TestStartupLoads)
#include "tst_startup_loads.moc"
