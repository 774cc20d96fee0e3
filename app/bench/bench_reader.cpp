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
#include "screens/study_screen.h"
#include "services/draft_store.h"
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
#include <atomic>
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

// A commentary of three chunks with a few references, as long as a usual one.
QJsonObject commentaryJson()
{
    QJsonArray chunks;
    for (int i = 0; i < 3; ++i) {
        QJsonArray segments;
        for (int j = 0; j < 4; ++j) {
            segments.append(QJsonObject{{"t", QStringLiteral("Cei ce umblă în Legea Domnului sunt fericiți, "
                                                             "pentru că ea le luminează calea și le dă viață. ")}});
            segments.append(QJsonObject{
                {"t", "Psalmii 1:2"},
                {"refs", QJsonArray{QJsonObject{{"book", "PSA"}, {"chapter", 1}, {"vs", 2}, {"label", "Psalmii 1:2"}}}}});
        }
        chunks.append(QJsonObject{{"index", i}, {"segments", segments}});
    }
    return {{"ok", true}, {"cited_by", 0}, {"chunks", chunks}};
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
    std::atomic<int> chapterDelayMs = 150; // a chapter on its way over a slow line
    service.setHandler([&chapterDelayMs](const RecordedRequest &r) {
        if (r.path.endsWith("books.php"))
            return ScriptedAnswer::json(catalogJson());
        if (r.path.endsWith("commentary.php"))
            return ScriptedAnswer::json(commentaryJson());
        auto answer = ScriptedAnswer::json(chapterJson(r.queryValue("ref")));
        answer.delayMs = chapterDelayMs;
        return answer;
    });
    TestEnv env(service.origin());
    Localization::instance().load();
    lumora::waitFor(DraftStore::instance().load());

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
    
    // The text size changed with Psalm 119 on screen: from the change until the window is
    // painted again, the rows reflowing their shaped text. Sizes around the default, so the
    // interface scale changes with it as it does for a user.
    chapterDelayMs = 0;
    reader->goTo(ReaderPos{"PSA", 119, 0}, false);
    while (!reader->currentPage() || !reader->currentPage()->isLoaded())
        app.processEvents();
    idle(600);
    {
        std::vector<double> runs;
        const double sizes[] = {20, 19, 21, 18, 22, 19};
        for (int round = 0; round < 3; ++round) {
            for (double size : sizes) {
                QElapsedTimer t;
                t.start();
                ReaderController::instance().setText(size);
                app.processEvents();
                window.repaint();
                runs.push_back(t.nsecsElapsed() / 1e6);
                idle(30);
            }
        }
        std::printf("bench_reader: text size changed with Psalm 119 on screen: repainted median %.1f ms, worst %.1f ms (goal < 40 ms)\n",
                    median(runs), *std::max_element(runs.begin(), runs.end()));
        ReaderController::instance().setText(19.0);
        idle(100);
    }

    // Colouring 30 selected verses: the store's writes and the time until the window is
    // painted again with the colours.
    {
        std::vector<double> runs;
        int writes = 0;
        QObject::connect(&DraftStore::instance(), &DraftStore::changed, [&writes] { ++writes; });
        for (int round = 0; round < 8; ++round) {
            QList<int> verses;
            for (int v = 1; v <= 30; ++v) {
                reader->toggleVerse(v);
                verses << v;
            }
            const QList<PreviewVerse> selected = reader->selectedVerses();
            writes = 0;
            QElapsedTimer t;
            t.start();
            lumora::waitFor(DraftStore::instance().setColor(
                "PSA", 119, verses, 1 + round % 6,
                [](int v) { return QStringLiteral("Psalmii 119:%1").arg(v); },
                [&selected](int v) { return selected.at(v - 1).text; }));
            reader->clearSelection();
            app.processEvents();
            window.repaint();
            runs.push_back(t.nsecsElapsed() / 1e6);
            if (writes != 1)
                std::printf("bench_reader: colouring made %d store changes, not 1\n", writes);
            idle(30);
        }
        std::printf("bench_reader: colouring 30 verses (1 store write each time): repainted median %.1f ms, worst %.1f ms (goal < 16 ms)\n",
                    median(runs), *std::max_element(runs.begin(), runs.end()));
    }

    // The study screen: one verse on with verse and commentary already here, and one whose
    // commentary comes over loopback.
    {
        StudyScreen *study = StudyScreen::open(reader, *reader->catalog(), ReaderPos{"PSA", 119, 1},
                                               std::nullopt);
        while (!study->isSettled())
            app.processEvents();
        // Forward over 12 verses, so each has its answers; then back and forth over them.
        std::vector<double> network;
        for (int i = 0; i < 12; ++i) {
            QElapsedTimer t;
            t.start();
            study->step(1);
            while (!study->isSettled())
                app.processEvents();
            app.processEvents();
            network.push_back(t.nsecsElapsed() / 1e6);
        }
        std::vector<double> cached;
        for (int i = 0; i < 24; ++i) {
            QElapsedTimer t;
            t.start();
            study->step(i < 12 ? -1 : 1);
            app.processEvents();
            window.repaint();
            cached.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("bench_reader: study screen, one verse on, cached: median %.1f ms, worst %.1f ms (goal < 16 ms); from loopback to text: median %.1f ms, worst %.1f ms (goal < 150 ms)\n",
                    median(cached), *std::max_element(cached.begin(), cached.end()),
                    median(network), *std::max_element(network.begin(), network.end()));
        study->close();
    }
    return 0;
}
