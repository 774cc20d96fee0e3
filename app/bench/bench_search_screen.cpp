// Showing a 30-hit meaning answer, and appending pages of word hits to a long list.
// Goals: under 50 ms each, and an append that does not grow with the list already shown.
// The screen runs with the application's look (style sheet, icon font), as a user sees it.
#include "fake_service.h"
#include "platform/localization.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

// The scores fall by 0.01 a hit, from 0.90 for "Ioan 3:1" to 0.61 for "Ioan 3:30". The loop count
// and "total" must stay equal for the answer to agree with itself.
QJsonObject meaningAnswer()
{
    QJsonArray results;
    for (int i = 0; i < 30; ++i)
        results.append(QJsonObject{{"ref", QStringLiteral("Ioan 3:%1").arg(i + 1)}, {"book", "JHN"}, {"chapter", 3},
                                   {"verse", i + 1}, {"score", 0.9 - i * 0.01},
                                   {"verse_text", "Fiindcă atât de mult a iubit Dumnezeu lumea, că a dat pe singurul Lui Fiu"},
                                   {"matched_on", "verse"}, {"has_commentary", true}});
    return {{"ok", true}, {"query", "iubire"}, {"ms", 9}, {"results", results}, {"mode", "lexical"}, {"total", 30}};
}

// Pages count from 0, and n runs on across them so that no two hits share a reference: page 1, i =
// 10 gives n = 60, which becomes "Geneza 3:1".
QJsonObject wordPage(int page)
{
    QJsonArray results;
    for (int i = 0; i < 50; ++i) {
        const int n = page * 50 + i;
        // The "hl" pair {0, 8} covers the eight letters of "Dumnezeu" at the start of the text, so
        // a change of the sample text has to keep the word there.
        results.append(QJsonObject{{"ref", QStringLiteral("Geneza %1:%2").arg(n / 30 + 1).arg(n % 30 + 1)},
                                   {"book", "GEN"}, {"chapter", n / 30 + 1}, {"verse", n % 30 + 1},
                                   {"text", "Dumnezeu a zis: Să fie lumină! Și a fost lumină."},
                                   {"hl", QJsonArray{QJsonArray{0, 8}}}});
    }
    // 2000 verses make 40 pages of 50. The benchmark stops after page index 19, so "has_more" can
    // be true on every page it asks for.
    return {{"ok", true}, {"query", "Dumnezeu"}, {"total_verses", 2000}, {"total_occ", 2100},
            {"books", QJsonArray{QJsonObject{{"code", "GEN"}, {"name", "Geneza"}, {"verses", 2000}, {"occ", 2100}}}},
            {"results", results}, {"page", page}, {"has_more", true}, {"ms", 4}};
}

// Handling one event can post another, such as a layout request followed by a repaint, hence
// several passes.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Sorts its own copy. An even count gives the upper of the two middle values: four runs yield the
// third smallest. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keeps the event loop turning instead of sleeping, so that replies can be handled while it waits.
// It gives up after 10 s without telling the caller.
template<typename Done>
void waitUntil(Done done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::FakeService service;
    test::TestEnv env(service.origin());
    Localization::instance().load();
    Icons::load();
    Theme::instance().configure(false, 1.0);
    service.setHandler([](const test::RecordedRequest &r) {
        if (r.path.endsWith("search.php"))
            return test::ScriptedAnswer::json(meaningAnswer());
        if (r.path.endsWith("words.php"))
            return test::ScriptedAnswer::json(wordPage(r.queryValue("page").toInt()));
        return test::ScriptedAnswer::json({{"ok", false}}, 404);
    });

    std::vector<double> answers;
    for (int run = 0; run < 5; ++run) {
        // A new screen for every run keeps earlier results out of the figure. Showing it and
        // filling in the text happen before the clock starts.
        SearchScreen screen;
        screen.resize(900, 800);
        screen.show();
        settle();
        screen.searchBox()->setText("iubire");
        QElapsedTimer t;
        t.start();
        screen.newSearch();
        // This relies on busy being set by the time newSearch() returns; otherwise the wait would
        // end at once.
        waitUntil([&] { return !screen.state().busy; });
        settle(); // what the event loop still does before the next frame
        screen.grab(); // laid out and painted
        answers.push_back(t.nsecsElapsed() / 1e6);
    }
    // The first answer also pays for fonts and styles met for the first time.
    const double first = answers.front();
    answers.erase(answers.begin());
    std::printf("30-hit meaning answer, from request to painted: %.1f ms median of 4, the first %.1f ms (goal < 50 ms, "
                "loopback answer included)\n",
                median(answers), first);

    std::vector<double> second, twentieth;
    for (int run = 0; run < 3; ++run) {
        SearchScreen screen;
        screen.resize(900, 800);
        screen.show();
        screen.setWordsMode(true);
        screen.searchBox()->setText("Dumnezeu");
        screen.newSearch();
        waitUntil([&] { return screen.state().wordAnswer.has_value(); });
        // Paints the first 50 hits outside the timed part, so that the first append does not pay
        // for them.
        screen.grab();
        for (int page = 1; page <= 19; ++page) {
            // The count is taken before loadMore(), as growth beyond it is what marks the new page
            // as arrived.
            const auto shown = screen.state().wordAnswer->results.size();
            QElapsedTimer t;
            t.start();
            screen.loadMore();
            waitUntil([&] { return screen.state().wordAnswer->results.size() > shown; });
            settle();
            screen.grab();
            if (page == 1)
                second.push_back(t.nsecsElapsed() / 1e6);
            // At page 19 the list already holds 19 * 50 = 950 hits. The pages between are appended
            // only to reach that length.
            if (page == 19)
                twentieth.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("word page 2 appended to 50 hits, to painted: %.1f ms median of 3 (goal < 50 ms, flat)\n",
                median(second));
    std::printf("word page 20 appended to 950 hits, to painted: %.1f ms median of 3 (goal < 50 ms, flat)\n",
                median(twentieth));
    return 0;
}
