// Start-up to first frame and peak memory of `lumora --startup-probe`, against a bare Qt Widgets
// window with five tabs built here as the floor.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

class FloorWindow : public QTabWidget
{
public:
    // `stay`: kept open until closed, for lumora_bench_startup_x11, which watches the window
    // from outside and closes it itself.
    FloorWindow(QElapsedTimer *clock, bool stay)
        : m_clock(clock)
        , m_done(stay)
    {
        for (const char *name : {"Search", "Read", "Studies", "Drafts", "Threads"})
            addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
        setTabPosition(QTabWidget::South);
        resize(1080, 760);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [this] {
                std::printf("%lld\n", static_cast<long long>(m_clock->elapsed()));
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QTabWidget::event(e);
    }

private:
    QElapsedTimer *m_clock;
    bool m_done;
};

int runFloor(int argc, char **argv, QElapsedTimer &clock)
{
    QApplication app(argc, argv);
    const bool stay = argc > 2 && std::strcmp(argv[2], "--stay") == 0;
    FloorWindow window(&clock, stay);
    window.show();
    return QApplication::exec();
}

struct Sample
{
    double wallMs;
    long peakKb;
};

Sample runOnce(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const auto &c : command)
        argv.push_back(const_cast<char *>(c.c_str()));
    argv.push_back(nullptr);
    // The child prints one line at its first frame; the time runs from the spawn to that
    // line, so loading the libraries counts and tearing down does not.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The probe's phase lines would bury the figures.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timeval start{};
    gettimeofday(&start, nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    close(pipeFds[1]);
    char buffer[64];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    timeval end{};
    gettimeofday(&end, nullptr);
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (got <= 0)
        std::fprintf(stderr, "the probe printed nothing\n");
    const double ms = (end.tv_sec - start.tv_sec) * 1000.0 + (end.tv_usec - start.tv_usec) / 1000.0;
    return {ms, usage.ru_maxrss};
}

template <typename T>
T medianOf(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both processes of a pair run on the same core, one after the other. The cores of a virtual
// machine can differ in speed by a third from one moment to the next; unpinned, the two
// programs land on either at random and the ratio swings between runs of the benchmark.
void pinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0)
        return runFloor(argc, argv, clock);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/lumora\n", argv[0]);
        return 2;
    }
    // Keep the user's data folder out of it.
    QTemporaryDir home;
    setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);

    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);

    constexpr int pairsPerCpu = 9;
    std::vector<double> ratios, appMs, floorMs;
    std::vector<long> appKb, floorKb;
    for (int cpu : cpus) {
        pinTo(cpu);
        runOnce({argv[1], "--startup-probe"}); // warm the file cache
        std::vector<double> cpuApp, cpuFloor;
        for (int i = 0; i < pairsPerCpu; ++i) {
            const Sample a = runOnce({argv[1], "--startup-probe"});
            const Sample f = runOnce({self, "--floor"});
            ratios.push_back(a.wallMs / f.wallMs);
            cpuApp.push_back(a.wallMs);
            cpuFloor.push_back(f.wallMs);
            appKb.push_back(a.peakKb);
            floorKb.push_back(f.peakKb);
        }
        std::printf("  core %d: lumora %6.1f ms, floor %6.1f ms (medians of %d)\n", cpu,
                    medianOf(cpuApp), medianOf(cpuFloor), pairsPerCpu);
        appMs.insert(appMs.end(), cpuApp.begin(), cpuApp.end());
        floorMs.insert(floorMs.end(), cpuFloor.begin(), cpuFloor.end());
    }
    const double appPeak = medianOf(appKb) / 1024.0;
    const double floorPeak = medianOf(floorKb) / 1024.0;
    std::printf("startup to first frame (wall clock from spawn to the first frame, %zu pairs run "
                "back to back on one core):\n", ratios.size());
    std::printf("  lumora --startup-probe : %7.1f ms, peak %6.1f MB\n", medianOf(appMs), appPeak);
    std::printf("  floor (bare 5 tabs)    : %7.1f ms, peak %6.1f MB\n", medianOf(floorMs), floorPeak);
    std::printf("  ratio %.2f x, median of the pairs (goal <= 1.3), extra memory %.1f MB (goal <= 30)\n",
                medianOf(ratios), appPeak - floorPeak);
    return 0;
}
