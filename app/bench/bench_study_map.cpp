// StudyMap.layout of a 300-item study. Goal: under 5 ms.
#include "models/study_map.h"

#include <QCoreApplication>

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
    for (int i = 0; i < 100; ++i) {
        StudyItem verse(QStringLiteral("verse"), QStringLiteral("text"));
        verse.ref = RefTarget::verse(QStringLiteral("PSA"), 1 + i / 20, 1 + i % 20);
        if (i % 10 == 0)
            verse.pos.insert(QStringLiteral("collapsed"), true);
        study.items.append(verse);
        for (int k = 0; k < 2; ++k) {
            StudyItem about(k == 0 ? QStringLiteral("commentary") : QStringLiteral("draft"),
                            QStringLiteral("about"));
            about.ref = verse.ref;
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

void report(const char *what, std::vector<double> samples, double goal)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-44s median %7.3f ms  min %7.3f ms  max %7.3f ms  goal < %.0f ms  %s\n", what,
                samples[samples.size() / 2], samples.front(), samples.back(), goal,
                samples[samples.size() / 2] < goal ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> fresh, missing, full;
    for (int round = 0; round < 50; ++round) {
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
    return 0;
}
