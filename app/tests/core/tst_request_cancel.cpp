/*
 * Checks that a pending network request ends as cancelled, not as a service failure, when its
 * owner, its client or the whole program goes away. A request is started in a detached coroutine
 * that records how it ended in a shared Outcome. The test waits until the silent service has
 * received it, removes the owner or client, and then looks at the outcome and at the closed
 * connection. The case of the program's end is judged after the test class has finished, in a
 * routine run while the application shuts down.
 */
#include "platform/http_client.h"
#include "platform/service_error.h"
#include "services/bible_api.h"
#include "services/search_api.h"
#include "silent_service.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace lumora;

namespace {

const QString kApi = QStringLiteral("/Lumora/api/");

// Stays at pending until the awaiting coroutine ends; the other values tell by which way it ended.
enum class Outcome { pending, answered, cancelled, serviceError, otherFailure };

// Follows a request to its end from a coroutine of its own, as a screen awaits one.
template<typename T>
QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome)
{
    // The separate handlers keep a cancellation apart from a service error, the difference these
    // tests exist for. Both parameters are taken by value, so they live in the coroutine's frame
    // after the caller has returned.
    try {
        co_await std::move(task);
        *outcome = Outcome::answered;
    } catch (const RequestCancelled &) {
        *outcome = Outcome::cancelled;
    } catch (const ServiceError &) {
        *outcome = Outcome::serviceError;
    } catch (...) {
        *outcome = Outcome::otherFailure;
    }
}

// Starts the request and returns at once. The coroutine runs up to its first suspension within the
// call, so a request that ends immediately has its outcome set on return. The task object is
// dropped; the shared outcome is the link that remains.
template<typename T>
std::shared_ptr<Outcome> started(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome>(Outcome::pending);
    follow(std::move(task), outcome);
    return outcome;
}

// A request left pending when the program ends; checked after the network is released.
struct AtExit
{
    // Plain pointers, freed by hand in the exit routine, which fixes the moment and the order of
    // their deletion.
    test::SilentService *service = nullptr;
    HttpClient *client = nullptr;
    std::shared_ptr<Outcome> outcome;
};

// The exit routine takes no arguments, so the test hands its objects over through this shared
// state.
AtExit &atExit()
{
    static AtExit state;
    return state;
}

void checkTheRequestLeftAtExit()
{
    AtExit &state = atExit();
    // Read before the client is deleted, because deleting a client cancels its requests and would
    // hide one that was still pending. There is no outcome when the test that fills it was not
    // run.
    const bool ended = !state.outcome || *state.outcome == Outcome::cancelled;
    delete state.client;
    delete state.service;
    state.outcome.reset();
    if (!ended) {
        std::fputs("FAIL: a request pending at exit was not ended\n", stderr);
        // The test results have already been counted at this point, so the exit code is the way
        // left to report the failure. Ending at once skips the remaining cleanup.
        std::_Exit(1);
    }
}

} // namespace

class TestRequestCancel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Added before the network is first used, so it runs after the network is released.
        qAddPostRoutine(checkTheRequestLeftAtExit);
    }

    // Runs before every test and every data row. The service comes first because the environment
    // needs its origin.
    void init()
    {
        m_service = std::make_unique<test::SilentService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
    }

    // The reverse of init(): the environment goes while the service it points to still exists.
    void cleanup()
    {
        m_env.reset();
        m_service.reset();
    }

    // The number selects a branch of the switch in the test, and the path is where the service
    // should see that request arrive.
    void aGoneOwnerEndsItsRequest_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<QString>("path");
        QTest::newRow("http client") << 0 << kApi + "verse.php";
        QTest::newRow("bible verse") << 1 << kApi + "verse.php";
        QTest::newRow("bible neighbour") << 2 << kApi + "verse.php";
        QTest::newRow("search") << 3 << kApi + "search.php";
        QTest::newRow("words") << 4 << kApi + "words.php";
    }
    void aGoneOwnerEndsItsRequest()
    {
        QFETCH(int, client);
        QFETCH(QString, path);
        auto *owner = new QObject;
        // Outlives the owner, so in the first row it is the owner's deletion, not the client's,
        // that ends the request.
        HttpClient http;
        // Takes its owner once at construction, whereas the other calls below are given it with
        // each request.
        SearchApi search(owner);
        std::shared_ptr<Outcome> outcome;
        switch (client) {
        case 0:
            outcome = started(http.get(HttpClient::apiUrl("verse.php"), {}, 30s, owner));
            break;
        case 1:
            outcome = started(BibleApi::instance().verse(RefTarget("JHN", 3), owner));
            break;
        case 2:
            outcome = started(BibleApi::instance().neighbor(RefTarget::verse("JHN", 3, 16), 1, owner));
            break;
        case 3:
            outcome = started(search.search("iubire", SearchScope()));
            break;
        default:
            outcome = started(search.words("har", SearchScope()));
        }
        // The owner must not go before the request has arrived, or the row would test a request
        // that was never sent.
        QTRY_COMPARE(m_service->received(path), 1);
        QCOMPARE(*outcome, Outcome::pending);
        delete owner;
        // Not as a failure of the service: the waiting frame has ended.
        QTRY_VERIFY(*outcome != Outcome::pending);
        QCOMPARE(*outcome, Outcome::cancelled);
        // The connection has to be dropped as well; otherwise the coroutine would have ended while
        // the request went on.
        QTRY_COMPARE(m_service->closed(path), 1);
    }

    // Three requests share one client: one with the owner that goes, one with an owner that stays,
    // one with none.
    void onlyTheGoneOwnersRequestEnds()
    {
        auto first = std::make_unique<QObject>();
        QObject second;
        auto http = std::make_unique<HttpClient>();
        auto a = started(http->get(HttpClient::apiUrl("a.php"), {}, 30s, first.get()));
        auto b = started(http->get(HttpClient::apiUrl("b.php"), {}, 30s, &second));
        auto c = started(http->get(HttpClient::apiUrl("c.php"), {}, 30s));
        QTRY_COMPARE(m_service->paths().size(), 3);
        first.reset();
        QTRY_VERIFY(*a != Outcome::pending);
        QCOMPARE(*a, Outcome::cancelled);
        QTRY_COMPARE(m_service->closed(kApi + "a.php"), 1);
        QCOMPARE(*b, Outcome::pending);
        QCOMPARE(*c, Outcome::pending);
        QCOMPARE(m_service->closed(kApi + "b.php") + m_service->closed(kApi + "c.php"), 0);
        // A client that goes ends at once whatever it still has, owned or not.
        http.reset();
        // Compared without waiting, since the requests end during the client's destruction. The
        // service notices the closed connections later, through the event loop, so that check does
        // wait.
        QCOMPARE(*b, Outcome::cancelled);
        QCOMPARE(*c, Outcome::cancelled);
        QTRY_COMPARE(m_service->closed(kApi + "b.php") + m_service->closed(kApi + "c.php"), 2);
    }

    void aGoneOwnerSendsNothing()
    {
        HttpClient http;
        auto *gone = new QObject;
        // Made while the object still exists, so the context has an owner that is gone by the time
        // the request starts.
        const RequestContext context(gone);
        delete gone;
        // Ended before it is sent, without waiting on anything.
        auto outcome = started(http.get(HttpClient::apiUrl("verse.php"), {}, 30s, context));
        QCOMPARE(*outcome, Outcome::cancelled);
        // No owner at all is not a gone one.
        auto unowned = started(http.get(HttpClient::apiUrl("verse.php"), {}, 30s, RequestContext()));
        // Both requests use the same path, so a count of one also shows that the cancelled request
        // did not reach the service.
        QTRY_COMPARE(m_service->received(kApi + "verse.php"), 1);
        QCOMPARE(*unowned, Outcome::pending);
    }

    void theProgramsEndEndsWhatIsPending()
    {
        // A service and a client of their own, which live on until the program ends.
        AtExit &state = atExit();
        state.service = new test::SilentService;
        state.client = new HttpClient;
        // Without a time limit, no time-out can end the request before the program does. The
        // objects made for each test would not do here, because cleanup() removes them.
        state.outcome = started(state.client->get(
            QUrl(state.service->origin().toString() + "/left.php"), {}, HttpClient::kNoTimeout));
        QTRY_COMPARE(state.service->received("/left.php"), 1);
        QCOMPARE(*state.outcome, Outcome::pending);
    }

private:
    std::unique_ptr<test::SilentService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestRequestCancel)
#include "tst_request_cancel.moc"
