// The study map: the ring layout of a 300-item study (goal under 5 ms), and its screen with
// 300 items and 100 links: opened and painted (under 150 ms), one frame of panning or zooming
// and one of dragging a card (under 16 ms each; the drag stores once, when it ends).
#include "models/study_map.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screens/study_map/map_card.h"
#include "screens/study_map/map_view.h"
#include "screens/study_map/study_map_screen.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumora;

namespace {

// 300 items: 100 verses under the centre, each with two items about it (attached by verse)
// and every tenth verse folded.
Study makeStudy()
{
    Study study;
    // Each turn adds three items, so verse i stands at index 3 * i and the two about it follow
    // directly.
    for (int i = 0; i < 100; ++i) {
        StudyItem verse(QStringLiteral("verse"), QStringLiteral("text"));
        // Five chapters of 20 verses, so no verse occurs twice: i = 45 gives chapter 3, verse 6. A
        // repeated verse would leave it open which one the items about it belong to.
        verse.ref = RefTarget::verse(QStringLiteral("PSA"), 1 + i / 20, 1 + i % 20);
        if (i % 10 == 0)
            verse.pos.insert(QStringLiteral("collapsed"), true);
        study.items.append(verse);
        for (int k = 0; k < 2; ++k) {
            StudyItem about(k == 0 ? QStringLiteral("commentary") : QStringLiteral("draft"),
                            QStringLiteral("about"));
            about.ref = verse.ref;
            about.note = k == 0 ? QString() : QStringLiteral("a note of a few words on the verse");
            study.items.append(about);
        }
    }
    return study;
}

double millis(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The median decides the verdict, so a few slow frames among 60 don't change it; the maximum shows
// them.
void report(const char *what, std::vector<double> samples, double goal)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-44s median %7.3f ms  min %7.3f ms  max %7.3f ms  goal < %.0f ms  %s\n", what,
                samples[samples.size() / 2], samples.front(), samples.back(), goal,
                samples[samples.size() / 2] < goal ? "ok" : "OVER");
}

// The screen's figures, measured on a stored study laid out once.
void screenFigures()
{
    Localization::instance().load();
    Icons::load();
    Theme::instance().configure(false, 1.0);
    Theme::instance().apply();
    lumora::waitFor(StudyStore::instance().load());
    lumora::waitFor(DraftStore::instance().load());
    Study made = makeStudy();
    made.title = QStringLiteral("A large study");
    // Both ends wrap around the 300 items: link 50 runs from item 50 to item 55, since 655 % 300 =
    // 55. The ends differ by 6 * i + 5 before wrapping, an odd number and so no multiple of 300,
    // which means no item is linked to itself. Every third link has no label.
    for (int i = 0; i < 100; ++i)
        made.links.append(StudyLink{made.items[(i * 7) % 300].id, made.items[(i * 13 + 5) % 300].id,
                                    i % 3 ? QStringLiteral("see also") : QString()});
    // Laid out before the items are handed to create, so that the stored study has its positions
    // and opening it doesn't time a first layout.
    StudyMap(made).layout();
    auto study = lumora::waitFor(StudyStore::instance().create(made.title, made.items));
    // create takes just the title and items, so links and map are added afterwards and stored by
    // the put. The links name items by id and hold only if the created study keeps those ids.
    study->links = made.links;
    study->map = made.map;
    lumora::waitFor(StudyStore::instance().put(study));

    QWidget window;
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();

    std::vector<double> opens;
    for (int round = 0; round < 10; ++round) {
        const auto start = std::chrono::steady_clock::now();
        auto *screen = StudyMapScreen::openStudy(&window, study);
        QApplication::processEvents(); // the first fit, after the frame
        QApplication::processEvents();
        screen->view()->viewport()->repaint();
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                                  - start)
                            .count());
        // Closing the screen, and the events that follow, are left out of the opening time.
        delete screen;
        QApplication::processEvents();
    }
    report("map of 300 items, 100 links opened and painted", opens, 150);

    auto *screen = StudyMapScreen::openStudy(&window, study);
    QApplication::processEvents();
    QApplication::processEvents();
    MapView *view = screen->view();
    // The whole map in view, the costliest frame: every card and line is drawn.
    screen->fit(0.2);
    // Painted once outside the clock, so the change of scale isn't charged to the first pan.
    view->viewport()->repaint();
    std::vector<double> pans, zooms, drags;
    for (int round = 0; round < 60; ++round) {
        pans.push_back(millis([&] {
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value()
                                                  + (round % 2 ? -24 : 24));
            // repaint() draws before it returns; update() would just queue the drawing and leave
            // it out of the figure.
            view->viewport()->repaint();
        }));
    }
    for (int round = 0; round < 60; ++round) {
        zooms.push_back(millis([&] {
            // The two factors cancel out, so the scale is back at its start after every second
            // round and doesn't drift over the 60.
            view->zoomBy(round % 2 ? 1 / 1.1 : 1.1);
            view->viewport()->repaint();
        }));
    }
    report("pan frame, whole map in view", pans, 16);
    report("zoom frame, whole map in view", zooms, 16);

    // Dragging a card at the default opening scale.
    screen->fit(0.6);
    view->viewport()->repaint();
    // Index 3 is the second verse (i = 1), which isn't folded, unlike the first.
    const QString id = study->items[3].id;
    QWidget *viewport = view->viewport();
    // Delivers the event straight to the viewport, and returns once it is handled. The point is in
    // viewport coordinates; `buttons` is what is held down after the event, so the release passes
    // none.
    const auto send = [viewport](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, viewport->mapToGlobal(p), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    view->centerOn(screen->card(id));
    view->viewport()->repaint();
    // Created after the study was stored and right before the press, so it counts the changes that
    // come with the drag.
    QSignalSpy stores(&StudyStore::instance(), &StudyStore::changed);
    const QPoint start = view->mapFromScene(screen->card(id)->scenePos());
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 60; ++step) {
        // One frame as the window draws it: the move, then the view's update of what changed.
        drags.push_back(millis([&] {
            // The pointer goes from (3, 1) to (180, 60) off the start. The release below uses that
            // last point again, so it adds no movement of its own.
            send(QEvent::MouseMove, start + QPoint(step * 3, step), Qt::LeftButton);
            QApplication::processEvents();
            QApplication::processEvents();
        }));
    }
    // Taken before the release, to tell stores made while dragging from the one expected at the
    // end. The second number printed is the total, including these.
    const qsizetype during = stores.size();
    send(QEvent::MouseButtonRelease, start + QPoint(180, 60), Qt::NoButton);
    QApplication::processEvents();
    QApplication::processEvents();
    report("drag frame (move and the repaint of what changed)", drags, 16);
    std::printf("%-44s %lld during 60 moves, %lld after the drag ended (goal 0 and 1)\n",
                "stores of the study while dragging:", static_cast<long long>(during),
                static_cast<long long>(stores.size()));
    delete screen;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<double> fresh, missing, full;
    for (int round = 0; round < 50; ++round) {
        // A new study each round, as layout writes positions into it. The three timings build on
        // each other: first no item has a position, then five lack one, then all are placed anew.
        Study study = makeStudy();
        StudyMap map(study);
        fresh.push_back(millis([&] { map.layout(); }));
        // A few new items without positions, as after adding material.
        for (int k = 0; k < 5; ++k)
            study.items[k * 7].pos.remove(QStringLiteral("x"));
        missing.push_back(millis([&] { map.layout(true); }));
        full.push_back(millis([&] { map.layout(false); }));
    }
    report("layout of 300 new items", fresh, 5);
    report("layout filling 5 missing of 300", missing, 5);
    report("full relayout of 300", full, 5);

    QTemporaryDir dir;
    // The layout figures above work in memory; the stores that screenFigures loads need a
    // configured platform first.
    Platform::configure({dir.path(), QUrl(QStringLiteral("http://127.0.0.1:9")), SecureBackend::Memory});
    Platform::resetForTests();
    screenFigures();
    return 0;
}
