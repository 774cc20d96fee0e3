// Start-up as the user sees it, taken from outside the program on an X display: from the spawn
// until the window is mapped, and until its first pixels reach the screen (a DAMAGE event on the
// window). Lumora against the bare five-tab window of lumora_bench_startup, in pairs run back to
// back on one core, for a first run (a new empty data folder every time) and a returning user
// (one folder, used once before). Without DISPLAY an Xvfb of its own is started.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef LUMORA_FLOOR_PROGRAM
// A bare name is looked up in the current directory, since neither access() nor execv() searches
// PATH. The build can define a full path, and --floor overrides either.
#define LUMORA_FLOOR_PROGRAM "lumora_bench_startup"
#endif

namespace {

namespace fs = std::filesystem;

// The monotonic clock is not moved by changes to the system time. Its zero point is arbitrary, so
// only differences between two calls mean anything.
double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// exit() does not run the destructors of main's local objects, so after a failure an Xvfb started
// here ends through its parent-death signal and not through ~OwnServer.
[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "lumora_bench_startup_x11: %s\n", what.c_str());
    std::exit(1);
}

// Sorts a copy and takes the element at size / 2, which for an even count is the upper middle one:
// 12 pairs give the seventh smallest. An empty list is not allowed.
template<typename T>
T medianOf(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string makeTempDir(const char *what)
{
    // mkdtemp() writes the unique name over the six X's in this very buffer, so the string
    // returned is the real path. Removing the folder is left to the caller.
    std::string pattern = (fs::temp_directory_path() / (std::string("lumora-") + what + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        fail("cannot create a temporary folder");
    return pattern;
}

// What a program is started with: its arguments, where its data lives, the core it runs on.
struct Launch
{
    // The first entry must be a path that execv() can open as it stands.
    std::vector<std::string> argv;
    std::string home; // XDG_DATA_HOME and XDG_CONFIG_HOME; empty keeps the bench's
    // Below zero the program is not pinned and may run on any core the bench may use.
    int cpu = -1;
    int stderrFd = -1; // -1: /dev/null
};

// Returns to the parent right after the fork, so the time until exec belongs to the measured
// start. The caller owns the returned pid and has to reap it. The argument pointers refer to the
// strings in `launch`, which outlive the exec call.
pid_t spawn(const Launch &launch, const std::string &display)
{
    std::vector<char *> argv;
    for (const auto &a : launch.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid > 0)
        return pid;
    // The child: only async-signal-safe work and plain libc until exec.
    if (launch.cpu >= 0) {
        // The affinity survives exec, so even the loading of the libraries happens on the chosen
        // core. Only the child is pinned; the bench itself stays free to move.
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(launch.cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    setenv("DISPLAY", display.c_str(), 1);
    // Makes Qt use X even in a Wayland session, where the window would otherwise never show up on
    // the display being watched.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!launch.home.empty()) {
        setenv("XDG_DATA_HOME", launch.home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", launch.home.c_str(), 1);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(launch.stderrFd >= 0 ? launch.stderrFd : null, 2);
    execv(argv[0], argv.data());
    // Reached only when exec failed. _exit() leaves the stdio buffers copied from the parent
    // unflushed, so no output appears twice. measure() then sees a program that exited before
    // drawing.
    _exit(127);
}

// The bench's own X server, when none is given.
struct OwnServer
{
    // Stays -1 when DISPLAY was given, and the destructor then leaves that server alone.
    pid_t pid = -1;
    std::string display;

    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe failed");
        pid = fork();
        if (pid < 0)
            fail("fork failed");
        if (pid == 0) {
            // The server ends with the bench, even when the bench is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // The write end has no close-on-exec flag, so it stays open under the same number in
            // Xvfb, which is told that number through -displayfd.
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Without this the parent would hold a write end itself, and the read below would never
        // see end of file if Xvfb failed to start.
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        // Reads byte by byte up to the newline: "99\n" becomes display ":99". End of file before
        // any digit leaves the number empty, which is the failure case below.
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            fail("Xvfb did not start (is the xvfb package installed?)");
        display = ":" + number;
    }

    ~OwnServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Sample
{
    // Both times count from just before the fork, so pixelsMs includes mappedMs and is not the gap
    // between the two.
    double mappedMs = 0;
    double pixelsMs = 0;
    double peakMb = 0;
};

// Peak resident memory so far, read while the program still runs.
double peakMbOf(pid_t pid)
{
    FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    // Stays 0 if the status has no VmHWM line. The kernel gives the figure in kB: 153600 becomes
    // 150.0 MB.
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb / 1024.0;
}

// Holds one X connection for the whole benchmark and measures one launch at a time. The
// constructor does the set-up round trips once, so that they do not fall into a measurement.
class Display
{
public:
    explicit Display(const std::string &name)
    {
        m_conn = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(m_conn))
            fail("cannot open the display " + name);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the display has no DAMAGE extension");
        // The server assigns event numbers to extensions when it starts, so this one has to be
        // computed at run time.
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        // The server accepts other DAMAGE requests only after the client has announced its
        // version. The reply itself is of no further use.
        xcb_damage_query_version_reply_t *version = xcb_damage_query_version_reply(
            m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr);
        std::free(version);
        m_pidAtom = atom("_NET_WM_PID");
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        // Selected on the root window, this reports the creation and mapping of its direct
        // children. Several clients may select it, so it works beside a window manager.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
    }

    ~Display() { xcb_disconnect(m_conn); }

    // Starts the program and waits for its window to be mapped and then drawn on; the program
    // is then closed as a user would close it.
    std::optional<Sample> measure(const Launch &launch, const std::string &display,
                                  double closeAfterMs = 0)
    {
        // Events left over from the previous program, and its window ids, must not be taken for
        // those of the next one.
        drain();
        m_tracked.clear();
        const double start = nowMs();
        const pid_t pid = spawn(launch, display);
        Sample sample;
        xcb_window_t window = XCB_NONE;
        bool drawn = false;
        const double deadline = start + 20000;
        while (!drawn && nowMs() < deadline) {
            // Waits at most 50 ms at a time, so that an early exit of the program and the deadline
            // are noticed even when no event comes.
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            poll(&p, 1, 50);
            // Empties the queue completely: waiting for a reply in pidOf() can pull events off the
            // socket into xcb's own queue, and poll() would no longer report those.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                const double at = nowMs();
                // The top bit only marks events sent by another client with SendEvent, so it is
                // masked off before comparing types.
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    // Watched from its creation: the first drawing may follow the mapping
                    // closely.
                    auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                    if (created->parent == m_root) {
                        // NON_EMPTY reports when the damaged area goes from empty to not empty.
                        // The area is never cleared here, so a window is reported once, which is
                        // enough for its first pixels.
                        const xcb_damage_damage_t damage = xcb_generate_id(m_conn);
                        xcb_damage_create(m_conn, damage, created->window,
                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        // xcb_poll_for_event() does not send queued requests. Unflushed, the watch
                        // could reach the server only after the first drawing.
                        xcb_flush(m_conn);
                        m_tracked.push_back(created->window);
                    }
                } else if (type == XCB_MAP_NOTIFY && window == XCB_NONE) {
                    auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    // The process id tells the program's window from those of a window manager or
                    // other clients. exec keeps the pid that fork returned, so the two can be
                    // compared. The first match is kept for the rest of the run.
                    if (isTracked(mapped->window) && pidOf(mapped->window) == pid) {
                        window = mapped->window;
                        sample.mappedMs = at - start;
                    }
                } else if (type == m_damageEvent && window != XCB_NONE) {
                    auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                    if (damaged->drawable == window) {
                        sample.pixelsMs = at - start;
                        drawn = true;
                    }
                }
                std::free(event);
            }
            // A successful waitpid() also reaps the child, so nothing is left to close or kill.
            // Once the window is drawn this check is skipped, as the pid is still needed below.
            if (!drawn && waitpid(pid, nullptr, WNOHANG) == pid) {
                std::fprintf(stderr, "  %s exited before drawing its window\n", launch.argv[0].c_str());
                return std::nullopt;
            }
        }
        if (drawn) {
            // Has to come before the window is closed, because the memory figures in /proc go away
            // when the process ends.
            sample.peakMb = peakMbOf(pid);
            // Left running for a while when asked, as a session would be.
            if (closeAfterMs > 0)
                usleep(static_cast<useconds_t>(closeAfterMs * 1000));
            close(window);
        }
        // A closed window ends both programs; one that does not end is stopped.
        bool ended = false;
        // 500 rounds of 10 ms allow about 5 s for an orderly end. Waiting for it also keeps this
        // program from competing with the next one measured.
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            std::fprintf(stderr, "  %s did not end when its window was closed\n",
                         launch.argv[0].c_str());
        }
        if (!drawn) {
            std::fprintf(stderr, "  no window of %s drawn within 20 s\n", launch.argv[0].c_str());
            return std::nullopt;
        }
        return sample;
    }

private:
    // The 0 means the atom is created if the server does not know it yet, so a fresh Xvfb works
    // too.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        if (!reply)
            fail(std::string("cannot intern ") + name);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }

    bool isTracked(xcb_window_t w) const
    {
        return std::find(m_tracked.begin(), m_tracked.end(), w) != m_tracked.end();
    }

    // Makes a round trip to the server. Gives -1, which matches no child, when the window is
    // already gone or the property is not a single 32-bit value.
    pid_t pidOf(xcb_window_t w)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    // What a window manager sends when the user closes the window.
    void close(xcb_window_t w)
    {
        // WM_DELETE_WINDOW asks the program to close the window itself, so it goes through its
        // normal shutdown instead of losing its connection.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = m_protocols;
        message.data.data32[0] = m_deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window.
        xcb_send_event(m_conn, 0, w, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_conn);
    }

    // Discards what has arrived so far and does not wait for more.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn))
            std::free(event);
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_pidAtom = XCB_NONE;
    xcb_atom_t m_protocols = XCB_NONE;
    xcb_atom_t m_deleteWindow = XCB_NONE;
    // Top-level windows created since the current launch began; each of them has a damage watch.
    std::vector<xcb_window_t> m_tracked;
};

struct CaseResult
{
    // Entries at the same index come from the same pair, and so do the ratios.
    std::vector<Sample> app, floor;
    std::vector<double> pixelRatios, mapRatios;
};

// The program's own account of where its time went, from one run with --startup-probe.
void printPhases(const std::string &app, const std::string &home, int cpu, const std::string &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // The write end of the pipe becomes the program's stderr, where the phase lines are expected.
    Launch probe{{app, "--startup-probe"}, home, cpu, fds[1]};
    const pid_t pid = spawn(probe, display);
    // The child now holds the only write end, so its exit ends the loop below with a read of 0
    // bytes.
    close(fds[1]);
    std::string text;
    char buffer[512];
    const double deadline = nowMs() + 20000;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The deadline is looked at only when 100 ms pass without output. What was read before a
        // kill is still parsed.
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        } else if (nowMs() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::string phases;
    size_t at = 0;
    while ((at = text.find("[Startup]", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        // Skips the nine characters of "[Startup]" and the one after it. If the last line has no
        // newline, the length is huge and substr() cuts it at the end of the text.
        std::string line = text.substr(at + 10, end - at - 10);
        // "name     12 ms" -> "name 12"
        std::string compact;
        // A space is held back until another character follows, so leading and trailing ones
        // vanish and a run shrinks to one: "  fonts   12 " becomes "fonts 12".
        bool space = false;
        for (char c : line) {
            if (c == ' ') {
                space = !compact.empty();
                continue;
            }
            if (space)
                compact += ' ';
            space = false;
            compact += c;
        }
        phases += (phases.empty() ? "" : ", ") + compact;
        at = end == std::string::npos ? text.size() : end;
    }
    std::printf("    phases (lumora --startup-probe, from main): %s\n",
                phases.empty() ? "none printed" : phases.c_str());
}

void usage(const char *self)
{
    std::fprintf(stderr,
                 "usage: %s PATH/TO/lumora [--floor PATH/TO/lumora_bench_startup] [--pairs N]\n",
                 self);
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        usage(argv[0]);
    std::string app = argv[1];
    std::string floorProgram = LUMORA_FLOOR_PROGRAM;
    // --pairs cannot bring this below 1, even with text that atoi() reads as 0, because the
    // medians need at least one value.
    int pairs = 12;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--floor" && i + 1 < argc)
            floorProgram = argv[++i];
        else if (arg == "--pairs" && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else
            usage(argv[0]);
    }
    // Checked before a server is started or a folder made, so a wrong path leaves nothing behind.
    if (access(app.c_str(), X_OK) != 0 || access(floorProgram.c_str(), X_OK) != 0)
        fail("cannot run " + app + " or " + floorProgram);
    // Writing to a pipe or socket whose other end has gone then returns an error instead of ending
    // the bench.
    signal(SIGPIPE, SIG_IGN);

    // Declared before `screen` so that it is destroyed after it: the connection closes first, then
    // the server stops.
    OwnServer server;
    std::string display;
    // An empty DISPLAY counts as none.
    if (const char *given = std::getenv("DISPLAY"); given && *given) {
        display = given;
    } else {
        server.start();
        display = server.display;
    }
    Display screen(display);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Uses only the cores this process may run on, as pinning to another one would fail, for
    // instance in a container with a limited set.
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);

    // The bare window never touches a data folder of its own, but it gets one all the same.
    const std::string floorHome = makeTempDir("floor");
    const std::string returningHome = makeTempDir("returning");
    const std::vector<std::string> floorArgs{floorProgram, "--floor", "--stay"};

    // Loads the libraries and fonts into the file cache, and makes the returning user's folder.
    for (int cpu : cpus) {
        // The results are dropped. The application is left open for 2000 ms in its warm-up so that
        // it has time to fill the folder that the returning user's runs start from.
        screen.measure({floorArgs, floorHome, cpu}, display);
        screen.measure({{app}, returningHome, cpu}, display, 2000);
    }

    const char *names[2] = {"first run (empty data folder)", "returning user"};
    CaseResult results[2];
    for (int i = 0; i < pairs; ++i) {
        // Goes round the cores in turn: with 8 cores and 12 pairs the first four get two pairs and
        // the others one. Each pair covers both cases on the same core.
        const int cpu = cpus[static_cast<size_t>(i) % cpus.size()];
        for (int which = 0; which < 2; ++which) {
            // Made before measure() starts its clock, so creating the folder is not counted. A
            // used folder would turn the next first run into a returning one.
            const std::string home = which == 0 ? makeTempDir("first") : returningHome;
            const auto a = screen.measure({{app}, home, cpu}, display);
            const auto f = screen.measure({floorArgs, floorHome, cpu}, display);
            if (which == 0)
                fs::remove_all(home);
            if (!a || !f)
                fail("a run failed");
            CaseResult &r = results[which];
            r.app.push_back(*a);
            r.floor.push_back(*f);
            // Dividing within the pair cancels the speed of the core: 300 / 250 ms and, at half
            // the speed, 600 / 500 ms both give 1.2.
            r.pixelRatios.push_back(a->pixelsMs / f->pixelsMs);
            r.mapRatios.push_back(a->mappedMs / f->mappedMs);
        }
    }

    // Other work on the machine slows both programs of a pair but not always alike; the load
    // tells how far to trust the figures.
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    std::printf("start-up seen from outside on X display %s (spawn -> window mapped, spawn -> first "
                "pixels by DAMAGE);\nmedians of %d pairs, each pair back to back on one core "
                "(cores used: %zu, load average %.2f)\n\n",
                display.c_str(), pairs, cpus.size(), load);
    std::printf("| case | Lumora | bare window | ratio (first pixels / mapped) |\n");
    std::printf("|---|---|---|---|\n");
    for (int which = 0; which < 2; ++which) {
        const CaseResult &r = results[which];
        // The member pointer selects which figure of the samples to take the median of, so one
        // lambda serves both times.
        auto pick = [](const std::vector<Sample> &s, double Sample::*field) {
            std::vector<double> v;
            for (const Sample &one : s)
                v.push_back(one.*field);
            return medianOf(v);
        };
        std::printf("| %s | %.0f ms to first pixels, %.0f ms to mapped | %.0f / %.0f ms | "
                    "%.2fx / %.2fx |\n",
                    names[which], pick(r.app, &Sample::pixelsMs), pick(r.app, &Sample::mappedMs),
                    pick(r.floor, &Sample::pixelsMs), pick(r.floor, &Sample::mappedMs),
                    medianOf(r.pixelRatios), medianOf(r.mapRatios));
    }
    std::printf("\n");
    for (int which = 0; which < 2; ++which) {
        const CaseResult &r = results[which];
        std::vector<double> a, f;
        for (const Sample &s : r.app)
            a.push_back(s.peakMb);
        for (const Sample &s : r.floor)
            f.push_back(s.peakMb);
        // The last figure is the difference of the two medians, not the median of the differences
        // within pairs.
        std::printf("  %s: peak memory at first pixels %.1f MB, bare window %.1f MB, "
                    "%+.1f MB (goal <= +15)\n",
                    names[which], medianOf(a), medianOf(f), medianOf(a) - medianOf(f));
    }
    std::printf("  goal: ratio <= 1.3 in both cases\n");
    // Shows the table before the probe runs, which can take some time.
    std::fflush(stdout);
    const std::string probeHome = makeTempDir("probe");
    std::printf("  first run:\n");
    // Runs after the measurements and on the first core only. Its phases explain the figures above
    // but do not enter into them.
    printPhases(app, probeHome, cpus.front(), display);
    std::printf("  returning user:\n");
    printPhases(app, returningHome, cpus.front(), display);
    fs::remove_all(probeHome);
    fs::remove_all(returningHome);
    fs::remove_all(floorHome);
    return 0;
}
