/*
 * Brings the program up in a fixed order and chooses one of its endings. Help and version are
 * answered with a core application only; otherwise the toolkit starts, the service origin is
 * checked, and the platform is configured before translations, stored state and services load.
 * Only then is the window built, and the run ends in screenshots, a start-time measurement or the
 * ordinary event loop.
 */
#include "platform/async.h"
#include "lumora_app.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screenshots.h"
#include "screens/home_shell.h"
#include "services/app_startup.h"
#include "theme/theme.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace lumora;

namespace {

void describe(QCoreApplication &app, QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    parser.setApplicationDescription(QStringLiteral("Bible study in Romanian and English."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("origin"),
                      QStringLiteral("The study service to talk to (also LUMORA_ORIGIN); plain "
                                     "http only for this computer."),
                      QStringLiteral("url")});
    parser.addOption({QStringLiteral("shots"),
                      QStringLiteral("Renders every tab to PNG files in <dir> and exits."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("startup-probe"),
                      QStringLiteral("Prints the milliseconds to the first frame and exits.")});
    // Ends the process itself for help, version or an option it does not know, so the callers go
    // on only with a valid command line.
    parser.process(app);
}

// Help and version need no window: answered before the toolkit asks for a display.
bool onlyPrints(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version"
            || arg == "-v")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    if (onlyPrints(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        describe(core, parser); // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describe(app, parser);
    const QStringList args = QApplication::arguments();
    const bool probe = parser.isSet(QStringLiteral("startup-probe"));
    // With the probe, where the time went goes to standard error.
    auto phase = [&](const char *name) {
        // The time counts from the start of main, not from the previous phase: 80 ms for one line
        // and 95 for the next mean 15 ms spent between them.
        if (probe)
            std::fprintf(stderr, "[Startup] %-12s %lld ms\n", name,
                         static_cast<long long>(sinceStart.elapsed()));
    };
    phase("toolkit");

    // Checked before anything is configured, so a refused origin ends with code 2 before a data
    // folder is chosen.
    const QUrl origin(Platform::chooseOrigin(args, qEnvironmentVariable("LUMORA_ORIGIN")));
    if (const auto problem = Platform::originProblem(origin)) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(*problem));
        return 2;
    }
    const QString shots = parser.value(QStringLiteral("shots"));
    // Shots start from an empty data folder and keep no secret: the same pictures on every
    // machine, and the user's own data and keychain untouched.
    QTemporaryDir shotsData;
    // The temporary folder goes when shotsData is destroyed; window is declared later, so it is
    // destroyed first and has the folder for its whole life.
    if (!shots.isEmpty())
        Platform::configure({shotsData.path(), origin, SecureBackend::Memory});
    else
        Platform::configure({Platform::defaultDataDir(), origin, SecureBackend::Keychain});
    // Read before our palette replaces the platform's; the answer is kept.
    Theme::systemPrefersDark();

    Localization::instance().load();
    phase("localisation");
    lumora::waitFor(AppStartup::run());
    AppStartup::wireServices();
    phase("loads");

    LumoraApp::prepareLook();
    LumoraApp window;
    phase("window");

    if (!shots.isEmpty()) {
        const int written = writeScreenshots(window, shots);
        std::printf("%d screenshots in %s\n", written, qPrintable(shots));
        return written > 0 ? 0 : 1;
    }
    if (probe) {
        // Connected before show() so that the first frame cannot be missed. The quit is posted,
        // because a direct one would do nothing if the frame came before exec() runs.
        QObject::connect(window.shell(), &HomeShell::firstFrameShown, &app, [&] {
            std::printf("%lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QApplication::quit);
        });
    }
    window.show();
    return QApplication::exec();
}
