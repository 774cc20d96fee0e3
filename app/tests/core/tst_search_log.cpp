/*
 * Checks SearchLog against a local fake HTTP service: the stored on/off switch, the parameters
 * that go with a search, and the event posts. init() creates the service before the environment,
 * because the environment takes the service's origin, and cleanup() lets them go in the reverse
 * order. QtTest runs both around each data row, so a row never sees the requests of another. Calls
 * that return a task are awaited with waitFor(), while event() is only fired and its post is
 * looked for at the service.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "services/device_id.h"
#include "services/search_log.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using test::FakeService;

namespace {

// Path the events are posted to. The fake service counts requests by it.
const QString kLog = QStringLiteral("/Lumora/api/searchlog.php");
// Key under which the switch is stored, repeated here so that the cases can write and read the
// stored value behind SearchLog's back.
const QString kKey = QStringLiteral("search_log_enabled");

using Fields = QList<std::pair<QString, QString>>;

} // namespace

class TestSearchLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;

    QString device() { return lumora::waitFor(DeviceId::get()); }

private slots:
    // Set before any case runs, since SearchLog keeps the version it read first and params()
    // expects this one.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("3.1.0")); }

    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        m_service->onJson("POST", kLog, {{"ok", true}});
    }
    void cleanup()
    {
        // A restart puts the switch in memory back to on, so a case that left it off does not
        // change the next one.
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void load_data()
    {
        QTest::addColumn<int>("stored"); // -1 absent, 0 false, 1 true
        QTest::addColumn<bool>("enabled");
        // With nothing stored the log is on, so only a stored false turns it off.
        QTest::newRow("absent") << -1 << true;
        QTest::newRow("off") << 0 << false;
        QTest::newRow("on") << 1 << true;
    }

    void load()
    {
        QFETCH(int, stored);
        QFETCH(bool, enabled);
        // For -1 nothing is written, which leaves the key absent. 0 is stored as false and 1 as
        // true.
        if (stored >= 0)
            KeyValueStore::instance().setBoolean(kKey, stored == 1);
        // The spy must be attached before load(), or the notification it counts would be missed.
        QSignalSpy spy(&SearchLog::enabled(), &ValueNotifier::valueChanged);
        lumora::waitFor(SearchLog::load());
        QCOMPARE(SearchLog::enabled().value(), enabled);
        // Listeners hear about the load even when the value stays.
        QCOMPARE(spy.count(), 1);
    }

    void setSwitchesFirstAndSurvivesARestart()
    {
        // Starts as true, so the check below passes only if a listener ran and already read false.
        // That proves the value is switched before listeners are told.
        bool seenOnNotify = true;
        QObject listener; // ends the connection with this case
        connect(&SearchLog::enabled(), &ValueNotifier::valueChanged, &listener,
                [&] { seenOnNotify = SearchLog::enabled().value(); });
        lumora::waitFor(SearchLog::set(false));
        QVERIFY(!seenOnNotify);
        QCOMPARE(KeyValueStore::instance().boolean(kKey), std::optional<bool>(false));

        // The restart drops the value in memory: the switch reads true again until load() brings
        // back the stored false.
        m_env->restart();
        QVERIFY(SearchLog::enabled().value());
        lumora::waitFor(SearchLog::load());
        QVERIFY(!SearchLog::enabled().value());
    }

    void params_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("noLog");
        QTest::addColumn<QString>("log");
        // The log field is "1" only with the switch on and noLog false; either one alone is enough
        // to make it "0".
        QTest::newRow("on") << true << false << "1";
        QTest::newRow("on, more results") << true << true << "0";
        QTest::newRow("off") << false << false << "0";
        QTest::newRow("off, more results") << false << true << "0";
    }

    void params()
    {
        QFETCH(bool, on);
        QFETCH(bool, noLog);
        QFETCH(QString, log);
        lumora::waitFor(SearchLog::set(on));
        // The fields are compared as a list of pairs, so their order counts as well as their
        // values.
        QCOMPARE(lumora::waitFor(SearchLog::params(noLog)),
                 (Fields{{"log", log}, {"v", "3.1.0"}, {"platform", Platform::systemName()}}));
    }

    void versionIsReadOnce()
    {
        QCOMPARE(lumora::waitFor(SearchLog::version()), QStringLiteral("3.1.0"));
        // A change after the first read must not show, so the second call still gives 3.1.0.
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9.9"));
        QCOMPARE(lumora::waitFor(SearchLog::version()), QStringLiteral("3.1.0"));
        // Puts the application's own version back for the cases that follow.
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1.0"));
    }

    void eventFields_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QStringList>("names");
        // A missing detail or ref leaves its field out altogether instead of sending it empty.
        // When both are present, ref comes before detail.
        QTest::newRow("more") << "more" << "42" << "" << QStringList{"log_id", "device", "event", "detail"};
        QTest::newRow("study save") << "study_save" << "" << ""
                                    << QStringList{"log_id", "device", "event"};
        QTest::newRow("theme ref") << "theme_ref" << "iubire" << "JHN.3:16"
                                   << QStringList{"log_id", "device", "event", "ref", "detail"};
    }

    void eventFields()
    {
        QFETCH(QString, event);
        QFETCH(QString, detail);
        QFETCH(QString, ref);
        QFETCH(QStringList, names);
        // An empty cell in the table stands for an argument that is not given.
        SearchLog::event(17, event, detail.isEmpty() ? std::nullopt : std::optional(detail),
                         ref.isEmpty() ? std::nullopt : std::optional(ref));
        // event() hands back nothing to wait for here, so the service is polled until the post
        // arrives.
        QTRY_COMPARE(m_service->count(kLog), 1);
        const auto request = m_service->requests().first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        const Fields form = request.form();
        QStringList sent;
        for (const auto &[name, value] : form)
            sent.append(name);
        QCOMPARE(sent, names);
        // The first three positions are fixed: id, device, event. ref can then only be fourth, and
        // detail is last whenever it is sent.
        QCOMPARE(form.at(0).second, QStringLiteral("17"));
        QCOMPARE(form.at(1).second, device());
        QCOMPARE(form.at(2).second, event);
        if (!ref.isEmpty())
            QCOMPARE(form.at(3).second, ref);
        if (!detail.isEmpty())
            QCOMPARE(form.last().second, detail);
    }

    void nothingWithoutIdOrSwitch()
    {
        // Neither this call, which has no id, nor the one made while the switch is off may send
        // anything. The third call, with id 6, is the one that shows when the requests have come
        // through.
        SearchLog::event(std::nullopt, QStringLiteral("more"), QStringLiteral("1"));
        lumora::waitFor(SearchLog::set(false));
        SearchLog::event(5, QStringLiteral("more"), QStringLiteral("2"));
        lumora::waitFor(SearchLog::set(true));
        SearchLog::event(6, QStringLiteral("more"), QStringLiteral("3"));
        // Had the earlier ones been started, they would have arrived by now as well.
        QTRY_COMPARE(m_service->count(kLog), 1);
        // Gives a stray request a little more time to arrive before the final count.
        QTest::qWait(100);
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().form().first().second, QStringLiteral("6"));
    }
};

QTEST_GUILESS_MAIN(TestSearchLog)
#include "tst_search_log.moc"
