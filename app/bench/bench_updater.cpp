// The updater with a 100 MB installer. Goals: its SHA-256 verified in under 1 s, and the UI
// thread never blocked longer than 16 ms, neither while verifying nor while downloading.
#include "fake_service.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "services/velmar_updater.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

constexpr qint64 kSize = 100 * 1024 * 1024;
constexpr int kRounds = 5;

// The longest time the event loop went without turning while `work` ran.
class StallMeter
{
public:
    // The timer lives on the thread being measured. While that thread is blocked no tick arrives,
    // and the next tick sees the whole gap: a 30 ms block reads as about 30. Normal ticks are
    // about 1 ms apart, so the reading does not start from zero.
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
    }
    void start()
    {
        // Cleared on each start, so one round's stall does not carry over into the next.
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

// The verdict goes by the worst value, not the median: a median of 4 ms with one round at 20 ms
// misses a goal of 16. The values are sorted in a copy and must not be empty.
void report(const char *what, std::vector<double> values, double goal)
{
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    std::printf("%-44s median %8.2f ms  min %8.2f ms  max %8.2f ms  goal < %.0f ms  %s\n", what,
                median, values.front(), values.back(), goal, values.back() < goal ? "ok" : "MISSED");
}

// A fixed seed gives the same bytes on every run. It must not be zero, because shifts and XORs
// would then produce only zeros. The buffer can start uninitialised since the loop writes every
// byte.
QByteArray installer()
{
    QByteArray bytes(kSize, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::FakeService service;
    test::TestEnv env(service.origin());
    QTemporaryDir folder;
    VelmarUpdater::setFolderForTests(folder.path());

    const QByteArray bytes = installer();
    // The expected digest is computed in memory in one call, apart from the updater's own reading
    // of the file, so the two can be checked against each other.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString file = folder.filePath(QStringLiteral("sample.bin"));
    {
        // The inner scope closes the file, which flushes it, before anything hashes it.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    std::printf("installer: %lld MB\n", static_cast<long long>(kSize / (1024 * 1024)));

    StallMeter meter;
    std::vector<double> verify, verifyStall;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer clock;
        // The meter can tick only while waitFor turns the event loop, so it is started just before
        // the work and stopped right after it.
        meter.start();
        clock.start();
        const auto computed = lumora::waitFor(VelmarUpdater::sha256Of(file));
        verify.push_back(clock.nsecsElapsed() / 1e6);
        verifyStall.push_back(meter.stop());
        // A wrong digest ends the bench, so no speed is reported for a wrong result.
        if (computed != digest) {
            std::fprintf(stderr, "the digest differs\n");
            return 1;
        }
    }
    report("SHA-256 of 100 MB", verify, 1000);
    report("  longest UI-thread stall while verifying", verifyStall, 16);

    test::ScriptedAnswer answer;
    answer.contentType = "application/octet-stream";
    answer.body = bytes;
    // This path must match the one in downloadUrl below, or the download would not get these
    // bytes.
    service.on(QStringLiteral("GET"), QStringLiteral("/updates/Lumora-Setup.exe"), answer);
    VelmarUpdateInfo info;
    info.available = true;
    info.downloadUrl = service.origin().toString() + QStringLiteral("/updates/Lumora-Setup.exe");
    info.fileSize = kSize;
    info.sha256 = digest;
    std::vector<double> download, downloadStall;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        meter.start();
        clock.start();
        const QString got = lumora::waitFor(VelmarUpdater::download(info, {}, {}));
        download.push_back(clock.nsecsElapsed() / 1e6);
        downloadStall.push_back(meter.stop());
        // Removed after the clock has stopped, so each round starts without the previous file and
        // the 100 MB copies do not pile up.
        QFile::remove(got);
    }
    // The total time has no goal, so it is printed here and not through report, which always gives
    // a verdict.
    std::printf("%-44s median %8.2f ms (loopback, verification included)\n",
                "download of 100 MB", [&] {
                    auto sorted = download;
                    std::sort(sorted.begin(), sorted.end());
                    return sorted[sorted.size() / 2];
                }());
    report("  longest UI-thread stall while downloading", downloadStall, 16);
    return 0;
}
