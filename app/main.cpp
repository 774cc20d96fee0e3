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
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace lumora;

namespace {

QString argumentAfter(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    const QStringList args = QApplication::arguments();
    const bool probe = args.contains(QStringLiteral("--startup-probe"));
    // With the probe, where the time went goes to standard error.
    auto phase = [&](const char *name) {
        if (probe)
            std::fprintf(stderr, "[Startup] %-12s %lld ms\n", name,
                         static_cast<long long>(sinceStart.elapsed()));
    };
    phase("toolkit");

    const QUrl origin(Platform::chooseOrigin(args, qEnvironmentVariable("LUMORA_ORIGIN")));
    if (const auto problem = Platform::originProblem(origin)) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(*problem));
        return 2;
    }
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

    const QString shots = argumentAfter(args, QStringLiteral("--shots"));
    if (!shots.isEmpty()) {
        const int written = writeScreenshots(window, shots);
        std::printf("%d screenshots in %s\n", written, qPrintable(shots));
        return written > 0 ? 0 : 1;
    }
    if (probe) {
        QObject::connect(window.shell(), &HomeShell::firstFrameShown, &app, [&] {
            std::printf("%lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QApplication::quit);
        });
    }
    window.show();
    return QApplication::exec();
}
