// Reading threads: a step to a new reference painted (answers cached, then asked over
// loopback), the Threads tab's first screenful with 1,000 saved threads, and the steps map of a
// 200-step thread opened. Goals: 50 ms cached, 150 ms over the network, 100 ms, 50 ms.
#include "components/app_sheet.h"
#include "components/thread_sheets.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/my_threads_screen.h"
#include "screens/thread/step_view.h"
#include "screens/thread/thread_screen.h"
#include "services/bible_api.h"
#include "services/thread_store.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

// Handling one event can post others, such as a layout change that asks for a repaint, so a single
// round could leave work pending.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper of the two
// middle values: the sixth of 10, the third of 4. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template<typename Done>
void waitUntil(Done done)
{
    // Gives up after 10 s without telling the caller, so a bench cannot hang. A step that never
    // finishes shows up as a time of about 10,000 ms.
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        // processEvents alone does not deliver deleteLater requests when no event loop is running.
        // Without this line a dismissed sheet could stay among the window's children and the wait
        // for its removal would run to the limit.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Twenty verses to a chapter, so each n from 0 up gives a different reference: n = 45 gives 3:6.
// The places need not exist in the real book, since the fake service answers for any of them.
RefTarget verseOf(int n)
{
    return RefTarget::verse("PSA", n / 20 + 1, n % 20 + 1,
                            QStringLiteral("Psalmii %1:%2").arg(n / 20 + 1).arg(n % 20 + 1));
}

// A verse and a commentary of three chunks with a few references for every verse asked.
void serve(test::FakeService &service)
{
    // The answer depends on the path alone, apart from the label, which repeats the reference
    // asked for. Every step therefore has the same amount of text to lay out, and the timings can
    // be compared.
    service.setHandler([](const test::RecordedRequest &r) {
        if (r.path.endsWith("verse.php"))
            return test::ScriptedAnswer::json(
                {{"ok", true}, {"label", r.queryValue("ref")}, {"book", "PSA"}, {"chapter", 1},
                 {"verses", QJsonArray{QJsonObject{
                                {"verse", 1},
                                {"text", "Ferice de omul care nu se duce la sfatul celor răi, "
                                         "nu se oprește pe calea celor păcătoși"},
                                {"has_commentary", true}, {"cited_by", 3}}}}});
        if (r.path.endsWith("commentary.php")) {
            QJsonArray chunks;
            for (int i = 0; i < 3; ++i)
                chunks.append(QJsonObject{
                    {"index", i},
                    {"segments",
                     QJsonArray{QJsonObject{{"t", "Omul evlavios se ferește de tovărășia celor "
                                                  "răi și își găsește plăcerea în Legea Domnului; "}},
                                QJsonObject{{"t", "vezi Iosua 1:8"},
                                            {"refs", QJsonArray{QJsonObject{{"book", "JOS"},
                                                                            {"chapter", 1},
                                                                            {"vs", 8},
                                                                            {"label", "Iosua 1:8"}}}}}}}});
            return test::ScriptedAnswer::json({{"ok", true}, {"cited_by", 3}, {"chunks", chunks}});
        }
        // Any other request gets a bare success.
        return test::ScriptedAnswer::json({{"ok", true}});
    });
}

// Time from following a reference to the new step painted whole.
double stepTime(ThreadScreen &screen, QWidget &window, const RefTarget &to)
{
    QElapsedTimer t;
    t.start();
    // The thread is moved, not the screen. The screen is expected to follow and replace its step
    // view, and that is part of the time measured.
    screen.thread()->goTo(to);
    // The reference is compared as well as the loading state: right after goTo the old step may
    // still be shown, already loaded, and would end the wait at once.
    waitUntil([&] {
        return screen.stepView() && screen.stepView()->ref() == to
               && !screen.stepView()->isLoading();
    });
    settle();
    // grab renders the window before it returns, so the painting falls inside the measured time.
    window.grab();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::FakeService service;
    // The service has to exist first, because the environment is built from its origin.
    test::TestEnv env(service.origin());
    Localization::instance().load();
    Icons::load();
    Theme::instance().configure(false, 1.0);
    serve(service);

    {
        QWidget window;
        window.resize(900, 800);
        window.show();
        const auto thread = StudyThread::start(QString(), verseOf(0));
        ThreadScreen *screen = ThreadScreen::open(&window, thread, false);
        waitUntil([&] { return !screen->stepView()->isLoading(); });
        settle();
        // Warm: the first steps pay for fonts and styles met for the first time.
        for (int i = 1; i <= 3; ++i)
            stepTime(*screen, window, verseOf(i));
        std::vector<double> cached;
        // Both answers are fetched beforehand, outside the clock, for verses no step has visited
        // yet. The timed loop then shows new steps without waiting for the service.
        for (int i = 10; i < 20; ++i) {
            lumora::waitFor(BibleApi::instance().verse(verseOf(i)));
            lumora::waitFor(BibleApi::instance().commentary(verseOf(i)));
        }
        for (int i = 10; i < 20; ++i)
            cached.push_back(stepTime(*screen, window, verseOf(i)));
        std::vector<double> asked;
        // Verses 40 to 49 were neither visited nor fetched above, so each of these steps has to
        // ask for its verse and commentary.
        for (int i = 40; i < 50; ++i)
            asked.push_back(stepTime(*screen, window, verseOf(i)));
        std::printf("step to a new reference, answers cached, to painted: %.1f ms median of 10 "
                    "(goal < 50 ms)\n",
                    median(cached));
        std::printf("step to a new reference, verse and commentary asked over loopback, to "
                    "painted: %.1f ms median of 10 (goal < 150 ms; the fake service answers at "
                    "once, so this is the app's own share)\n",
                    median(asked));
    }

    {
        lumora::waitFor(ThreadStore::instance().load());
        for (int i = 0; i < 1000; ++i) {
            // Each thread has a start and four further steps, and neighbours overlap: thread 0
            // covers verses 0 to 4, thread 1 covers 1 to 5.
            const auto t = StudyThread::start(QStringLiteral("întrebarea %1").arg(i), verseOf(i));
            for (int s = 1; s <= 4; ++s)
                t->goTo(verseOf(i + s));
            t->setNote(2, QStringLiteral("o notă"));
            lumora::waitFor(ThreadStore::instance().putFromServer(t));
        }
        settle();
        std::vector<double> tab;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            // The clock starts before the constructor, so building the screen is counted along
            // with showing and painting it. Every run builds a new one.
            t.start();
            MyThreadsScreen screen;
            screen.resize(900, 800);
            screen.show();
            settle();
            screen.grab();
            tab.push_back(t.nsecsElapsed() / 1e6);
        }
        // The first run also pays for whatever is set up only once, so it is taken out and printed
        // apart from the median of the other four.
        const double first = tab.front();
        tab.erase(tab.begin());
        std::printf("Threads tab with 1,000 saved threads, built to first screenful painted: "
                    "%.1f ms median of 4, the first %.1f ms (goal < 100 ms)\n",
                    median(tab), first);
    }

    {
        const auto thread = StudyThread::start(QStringLiteral("har"), verseOf(0));
        // The start and 199 goTo calls make the 200 steps. Before every seventh one the thread
        // goes back three ids, from 10 to 7 for instance, so the map has branches to draw and not
        // just one line. The lower bound of 1 keeps the id from falling to 0 or below.
        for (int i = 1; i < 200; ++i) {
            if (i % 7 == 0)
                thread->jumpTo(std::max(1, thread->currentId() - 3));
            thread->goTo(verseOf(i));
        }
        QWidget window;
        window.resize(900, 800);
        window.show();
        settle();
        std::vector<double> map;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            // Not waited for: the sheet is looked for among the window's children while it is
            // open.
            fireAndForget(showThreadMap(&window, thread), "bench");
            AppSheet *sheet = nullptr;
            waitUntil([&] {
                // A sheet on its way out is passed over. Finding the list widget inside the sheet
                // is the sign that its content has been built.
                for (AppSheet *s : window.findChildren<AppSheet *>())
                    if (!s->isClosing())
                        sheet = s;
                return sheet && sheet->findChild<QListWidget *>();
            });
            settle();
            window.grab();
            map.push_back(t.nsecsElapsed() / 1e6);
            sheet->dismiss();
            // The next run starts only once the old sheet is really deleted, so its closing is not
            // charged to that run.
            waitUntil([&] { return window.findChildren<AppSheet *>().isEmpty(); });
        }
        const double first = map.front();
        map.erase(map.begin());
        std::printf("steps map of a 200-step thread, opened and painted: %.1f ms median of 4, "
                    "the first %.1f ms (goal < 50 ms)\n",
                    median(map), first);
    }
    return 0;
}
