/*
 * Runs the feedback client against a scripted HTTP service and checks what it sends, which repeats
 * it drops and which marks it remembers. init() gives each test a new service and an environment
 * pointing at it; the test then waits for each call to finish before it reads the recorded
 * requests through posts() and signalsSent(). The client is one shared instance, so its memory has
 * to be cleared by a restart between tests.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "services/device_id.h"
#include "services/feedback_api.h"
#include "test_env.h"

#include <QTest>

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;

namespace {

// Signals are posted to this path and marks are asked from it with GET, so count() on it covers
// both.
const QString kFeedback = QStringLiteral("/Lumora/api/feedback.php");

using Fields = QList<std::pair<QString, QString>>;

RefTarget john316()
{
    return RefTarget::verse(QStringLiteral("JHN"), 3, 16, QStringLiteral("Ioan 3:16"));
}

FeedbackApi &api()
{
    return FeedbackApi::instance();
}

} // namespace

// Lets QTest store a RefTarget in a data column, which goes through Qt's meta-type system. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RefTarget)

class TestFeedbackApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Declared after the service, so it is also destroyed before it if cleanup() does not run.
    std::unique_ptr<test::TestEnv> m_env;

    QString device() { return lumora::waitFor(DeviceId::get()); }

    // Leaves out the GET requests of isMarked(), so tests can count signals alone.
    QList<test::RecordedRequest> posts() const
    {
        QList<test::RecordedRequest> out;
        for (const auto &r : m_service->requests()) {
            if (r.method == QLatin1String("POST"))
                out.append(r);
        }
        return out;
    }

    // Keeps the order of sending, which the tests compare along with the values.
    QStringList signalsSent() const
    {
        QStringList out;
        for (const auto &r : posts()) {
            for (const auto &[name, value] : r.form()) {
                if (name == QLatin1String("signal"))
                    out.append(value);
            }
        }
        return out;
    }

private slots:
    // The service must exist first because the environment takes its origin. The answer set here
    // covers POST; a test that expects a GET adds its own.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        m_service->onJson("POST", kFeedback, {{"ok", true}});
    }
    // The restart makes the client forget its marks and sent signals; otherwise a signal sent in
    // one test could be dropped as a repeat in the next. The service goes last, so it is still
    // there while the environment shuts down.
    void cleanup()
    {
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    // The key is the trimmed, lower-cased question, a bar, then book, chapter and first verse. A
    // range 16 to 18 thus shares its key with verse 16, and a chapter without a verse counts as
    // verse 1.
    void key_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<RefTarget>("target");
        QTest::addColumn<QString>("key");
        QTest::newRow("range") << "Har" << RefTarget("JHN", 3, 16, 18) << "har|JHN.3:16";
        QTest::newRow("verse, white space") << "  har " << RefTarget::verse("JHN", 3, 16)
                                            << "har|JHN.3:16";
        QTest::newRow("whole chapter") << "Pace" << RefTarget("JHN", 3) << "pace|JHN.3:1";
        QTest::newRow("diacritics kept") << "ÎNVIEREA" << RefTarget::verse("MAT", 28, 6)
                                         << "învierea|MAT.28:6";
    }

    void key()
    {
        QFETCH(QString, query);
        QFETCH(RefTarget, target);
        QFETCH(QString, key);
        QCOMPARE(FeedbackApi::_k(query, target), key);
    }

    // Five calls lead to three posts, because a repeat is judged by key and signal together.
    void contextOncePerQuestionAndVerse()
    {
        const RefTarget from = john316();
        const RefTarget next = RefTarget::verse("JHN", 3, 17);
        lumora::waitFor(api().send("har", next, FeedbackSignal::context, from));
        // Trimming, lower case and the first verse reduce this to har|JHN.3:17, the key of the
        // call above, so it is dropped even though it has no "from".
        lumora::waitFor(api().send("Har ", RefTarget("JHN", 3, 17, 19), FeedbackSignal::context));
        // Same key but another signal, so it goes out once; the identical call after it does not.
        lumora::waitFor(api().send("har", next, FeedbackSignal::thread));
        lumora::waitFor(api().send("har", next, FeedbackSignal::thread));
        lumora::waitFor(api().send("alta", next, FeedbackSignal::context));
        QCOMPARE(signalsSent(), (QStringList{"context", "thread", "context"}));
    }

    // Marks can be switched back and forth, so the repeat rule for context and thread must not
    // apply: the second "mark" has to reach the service. The remembered value follows each change
    // and is found under any letter case.
    void marksAlwaysGoOut()
    {
        const RefTarget target = john316();
        lumora::waitFor(api().setMarked("har", target, true));
        QCOMPARE(api().cachedMark("HAR", target), std::optional<bool>(true));
        lumora::waitFor(api().setMarked("har", target, false));
        QCOMPARE(api().cachedMark("har", target), std::optional<bool>(false));
        lumora::waitFor(api().setMarked("har", target, true));
        QCOMPARE(signalsSent(), (QStringList{"mark", "unmark", "mark"}));
        // A known mark is not asked for.
        QVERIFY(lumora::waitFor(api().isMarked("har", target)));
        // Three posts and no GET: isMarked() answered from memory.
        QCOMPARE(m_service->count(kFeedback), 3);
    }

    // The question is sent as typed, with its spaces, although the key is normalised. The range 16
    // to 18 becomes JHN.3:16, and a whole chapter given as "from" becomes JHN.3:1. The "*" is
    // replaced in the test, where the device id can be fetched.
    void signalFields_data()
    {
        QTest::addColumn<bool>("withFrom");
        QTest::addColumn<Fields>("fields");
        QTest::newRow("with from") << true
                                   << Fields{{"q", " Har "}, {"ref", "JHN.3:16"},
                                             {"signal", "context"}, {"device", "*"},
                                             {"from", "JHN.3:1"}};
        QTest::newRow("without from") << false
                                      << Fields{{"q", " Har "}, {"ref", "JHN.3:16"},
                                                {"signal", "context"}, {"device", "*"}};
    }

    void signalFields()
    {
        QFETCH(bool, withFrom);
        QFETCH(Fields, fields);
        // QFETCH made a local copy, so filling in the device id does not alter the data row.
        for (auto &[name, value] : fields) {
            if (name == QLatin1String("device"))
                value = device();
        }
        // The explicit std::optional gives both branches a common type; a plain RefTarget and
        // std::nullopt have none.
        lumora::waitFor(api().send(" Har ", RefTarget("JHN", 3, 16, 18), FeedbackSignal::context,
                                   withFrom ? std::optional(RefTarget("JHN", 3)) : std::nullopt));
        QCOMPARE(posts().size(), 1);
        // Fields is a list, so the order of the form fields must match too.
        QCOMPARE(posts().first().form(), fields);
    }

    // A whole chapter is refused as the target of a signal, even though _k() can form a key for it
    // and it is accepted as "from".
    void nothingSent_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<RefTarget>("target");
        QTest::newRow("empty question") << "   " << john316();
        QTest::newRow("whole chapter") << "har" << RefTarget("JHN", 3);
    }

    // Goes through four signals because the rule must hold for marks as well as for context and
    // thread.
    void nothingSent()
    {
        QFETCH(QString, query);
        QFETCH(RefTarget, target);
        for (const FeedbackSignal signal : {FeedbackSignal::context, FeedbackSignal::mark,
                                            FeedbackSignal::thread, FeedbackSignal::unmark})
            lumora::waitFor(api().send(query, target, signal));
        QCOMPARE(m_service->count(kFeedback), 0);
    }

    // "marked" is the answer given to the caller, "remembered" whether it is kept. An answer that
    // is not a JSON object gives false without being kept, so a passing fault does not fix the
    // verse as unmarked.
    void isMarked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("marked, no ok") << 200 << QByteArray("{\"marked\": true}") << true << true;
        // The body decides, not the HTTP status.
        QTest::newRow("marked on an error status")
            << 500 << QByteArray("{\"marked\": true}") << true << true;
        QTest::newRow("not marked") << 200 << QByteArray("{\"ok\": true, \"marked\": false}")
                                    << false << true;
        // Text is not accepted as a boolean, so this gives false, but the object was readable and
        // the answer is kept.
        QTest::newRow("marked as text") << 200 << QByteArray("{\"marked\": \"true\"}") << false
                                        << true;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false;
        QTest::newRow("a list") << 200 << QByteArray("[true]") << false << false;
    }

    void isMarked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, marked);
        QFETCH(bool, remembered);
        m_service->on("GET", kFeedback, ScriptedAnswer{status, body, "application/json", 0});
        const RefTarget target("JHN", 3, 16, 18);
        QVERIFY(!api().cachedMark("har", target));
        QCOMPARE(lumora::waitFor(api().isMarked(" Har", target)), marked);

        // Read before the second isMarked() call; at this point the log holds the first question
        // as its first entry.
        const auto request = m_service->requests().first();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.query,
                 (Fields{{"q", " Har"}, {"ref", "JHN.3:16"}, {"device", device()}}));

        QCOMPARE(api().cachedMark("har", target).has_value(), remembered);
        lumora::waitFor(api().isMarked("har", target));
        // A remembered answer keeps the count at 1; otherwise the second call asks again and makes
        // it 2.
        QCOMPARE(m_service->count(kFeedback), remembered ? 1 : 2);
    }

    void unreachableServiceCountsAsNotMarked()
    {
        // Points the client at an origin that refuses connections, in place of the one from
        // init(). Being local, it is gone before cleanup() restarts m_env.
        test::TestEnv env(FakeService::refusingOrigin());
        QVERIFY(!lumora::waitFor(api().isMarked("har", john316())));
        // The false above is just the fallback: no answer arrived, so nothing may be remembered.
        QVERIFY(!api().cachedMark("har", john316()));
        // A failed signal is lost without a failure reaching the caller.
        lumora::waitFor(api().send("har", john316(), FeedbackSignal::mark));
    }

    // The service keeps running over the restart, so its log holds the signals from both sides.
    // The second "context" has the same key as the first and would be dropped if the client still
    // remembered it.
    void restartForgetsMarksAndSentSignals()
    {
        lumora::waitFor(api().setMarked("har", john316(), true));
        lumora::waitFor(api().send("har", john316(), FeedbackSignal::context));
        m_env->restart();
        QVERIFY(!api().cachedMark("har", john316()));
        lumora::waitFor(api().send("har", john316(), FeedbackSignal::context));
        QCOMPARE(signalsSent(), (QStringList{"mark", "context", "context"}));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFeedbackApi)
#include "tst_feedback_api.moc"
