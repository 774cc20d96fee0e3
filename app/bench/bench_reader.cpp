// The reader's two costs a user feels: drawing a long chapter whose text is already here, and
// a swipe while the next chapter's text is still on its way.
#include "fake_service.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/chapter_pager.h"
#include "screens/reader/reader_screen.h"
#include "services/bible_api.h"
#include "services/reader_controller.h"
#include "test_env.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace lumora;
using namespace lumora::test;

namespace {

QJsonObject catalogJson()
{
    QJsonArray psalms;
    for (int c = 1; c <= 150; ++c)
        psalms.append(c == 119 ? 176 : 12 + c % 20);
    return {{"ok", true},
            {"books", QJsonArray{QJsonObject{{"code", "PSA"}, {"name", "Psalmii"}, {"verses", psalms}}}}};
}

QJsonObject chapterJson(const QString &ref)
{
    const int chapter = ref.section('.', 1, 1).toInt();
    const int count = chapter == 119 ? 176 : 12 + chapter % 20;
    QJsonArray verses;
    for (int v = 1; v <= count; ++v)
        verses.append(QJsonObject{
            {"verse", v},
            {"text", QStringLiteral("Ferice de cei fără prihană în calea lor, care umblă totdeauna "
                                    "după Legea Domnului! <span class=\"Isus\">Ferice de cei ce "
                                    "păzesc poruncile Lui</span>, care-L caută din toată inima (%1).")
                         .arg(v)},
            {"has_commentary", v % 3 == 0}});
    return {{"ok", true}, {"book", "PSA"}, {"chapter", chapter}, {"verses", verses}};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FakeService service;
    service.setHandler([](const RecordedRequest &r) {
        if (r.path.endsWith("books.php"))
            return ScriptedAnswer::json(catalogJson());
        auto answer = ScriptedAnswer::json(chapterJson(r.queryValue("ref")));
        answer.delayMs = 150; // a chapter on its way over a slow line
        return answer;
    });
    TestEnv env(service.origin());
    Localization::instance().load();

    // Psalm 119 from the cache, in a window on screen: from the request until all 176 rows
    // are built and laid out at a phone-like and a desktop width, then until its first screen
    // is painted.
    lumora::waitFor(BibleApi::instance().verse(RefTarget("PSA", 119)));
    // The application's look, style sheet included, as the reader has it.
    Theme::instance().configure(false, 1.0);
    for (int width : {480, 1000}) {
        std::vector<double> runs;
        std::vector<double> painted;
        for (int i = 0; i < 15; ++i) {
            QWidget host;
            host.resize(width, 800);
            host.show();
            QElapsedTimer t;
            t.start();
            auto *page = new ChapterPage("PSA", 119, "Psalmii 119", &host);
            page->resize(width, 800);
            page->show();
            page->load();
            while (!page->isLoaded())
                app.processEvents();
            page->scrollArea()->widget()->layout()->activate();
            page->scrollArea()->widget()->adjustSize();
            runs.push_back(t.nsecsElapsed() / 1e6);
            page->grab();
            painted.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("bench_reader: Psalm 119 (176 verses) from cache, %d px wide: laid out median %.1f ms, worst %.1f ms (goal < 40 ms); painted median %.1f ms\n",
                    width, median(runs), *std::max_element(runs.begin(), runs.end()),
                    median(painted));
    }

    // A swipe while the next chapter is fetched: the longest time the UI thread is busy between
    // two turns of the event loop, from the key press until the new neighbour has its text.
    ReaderController::instance().setPosition(ReaderPos{"PSA", 117, 0});
    LumoraApp window;
    window.resize(480, 800);
    window.show();
    window.shell()->select(HomeShell::Read);
    auto *reader = qobject_cast<ReaderScreen *>(window.shell()->readTab()->bible());
    auto idle = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            app.processEvents(QEventLoop::AllEvents, 5);
    };
    idle(800);
    double worst = 0;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer gap;
        gap.start();
        double longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        tick.start();
        gap.restart();
        reader->pager()->step(1);
        idle(ChapterPager::kAnimationMs + 400);
        tick.stop();
        worst = std::max(worst, longest);
        std::printf("bench_reader: swipe %d to %s %d: longest UI-thread block %.1f ms\n", i + 1,
                    qPrintable(ReaderController::instance().pos().book),
                    ReaderController::instance().pos().chapter, longest);
    }
    std::printf("bench_reader: swipe while fetching: worst block %.1f ms (goal < 16 ms)\n", worst);
    return 0;
}
