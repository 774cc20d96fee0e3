// Synchronisation against the reference service with a large user: 5,000 drafts, 1,000
// threads and 300 studies. Goals: a first pass that downloads everything under 3 s; a pass
// with nothing to send under 300 ms. The service binary is found next to the build
// (LUMORA_SERVER_BIN / LUMORA_IMPORT_BIN override).
#include "models/draft.h"
#include "models/study.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "services/auth_service.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "services/sync_service.h"
#include "services/thread_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace lumora;

namespace {

constexpr int kDrafts = 5000;
constexpr int kThreads = 1000;
constexpr int kStudies = 300;

// A non-empty environment variable wins. Otherwise the path is taken relative to the folder of
// this executable, not the current directory, so the bench can be started from anywhere.
QString tool(const char *variable, const QString &relative)
{
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty())
        return set;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
}

// Both installations live in this one process. Switching means pointing the platform at another
// folder and loading all three stores, each load awaited, before a pass or a put touches them.
void useInstallation(const QString &dir, const QUrl &origin)
{
    Platform::configure({dir, origin, SecureBackend::Memory});
    Platform::resetForTests();
    lumora::waitFor(ThreadStore::instance().load());
    lumora::waitFor(DraftStore::instance().load());
    lumora::waitFor(StudyStore::instance().load());
}

// Wall-clock time of one whole pass, in milliseconds. A pass that does not end Idle is reported on
// stderr only and its time is still returned, so a figure counts only when stderr stays quiet.
double timedPass()
{
    QElapsedTimer timer;
    timer.start();
    lumora::waitFor(SyncService::instance().sync());
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (SyncService::instance().state() != SyncState::Idle)
        std::fprintf(stderr, "the pass failed\n");
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString db = work.filePath(QStringLiteral("bench.db"));
    QProcess import;
    import.start(tool("LUMORA_IMPORT_BIN", QStringLiteral("../../server/lumora-import")),
                 {QStringLiteral("--out"), db, QStringLiteral("--books"), QStringLiteral("JHN")});
    // A process that never started also makes waitForFinished return false, so this one test
    // covers a wrong path, an import longer than 120 s and an import that reports an error.
    if (!import.waitForFinished(120000) || import.exitCode() != 0) {
        std::fprintf(stderr, "could not build the service database\n");
        return 1;
    }
    // Listening without a port number lets the system pick a free one. The probe has to be closed
    // before the service starts, or the port would still be taken.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    // Nothing here reads the service's output, so it is discarded instead of collecting in
    // QProcess's buffers.
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(tool("LUMORA_SERVER_BIN", QStringLiteral("../../server/lumora-server")),
                 {QStringLiteral("--db"), db, QStringLiteral("--port"), QString::number(port)});
    if (!server.waitForStarted())
        return 1;
    bool ready = false;
    // A started process is not yet a listening one. Each try waits up to 100 ms for the connection
    // and then pauses 50 ms, which bounds the whole wait at about 15 s.
    for (int i = 0; i < 100 && !ready; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        ready = socket.waitForConnected(100);
        if (!ready)
            QThread::msleep(50);
    }
    const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QString email = QStringLiteral("bench@example.org");
    const QString password = QStringLiteral("bench password");

    // The first installation fills the service.
    QTemporaryDir first;
    useInstallation(first.path(), origin);
    for (int i = 0; i < kDrafts; ++i) {
        Draft d;
        d.source.book = QStringLiteral("JHN");
        // Chapters run 1 to 21 and verses 1 to 25: i = 30 gives 10:6. The pairs repeat after 525
        // drafts, so many drafts share a verse.
        d.source.chapter = 1 + i % 21;
        d.source.vs = 1 + i % 25;
        d.source.ve = d.source.vs;
        d.note = QStringLiteral("notă %1 despre har și adevăr").arg(i);
        d.themes = {QStringLiteral("Har/Credință")};
        lumora::waitFor(DraftStore::instance().putFromServer(d));
    }
    for (int i = 0; i < kThreads; ++i) {
        auto thread = StudyThread::start(QStringLiteral("har %1").arg(i),
                                         RefTarget::verse(QStringLiteral("JHN"), 1 + i % 21, 1));
        // Five steps after the starting verse, wrapping at chapter 21: for i = 20 the thread
        // starts in 21 and goes on through 21, 1, 2, 3 and 4.
        for (int s = 0; s < 5; ++s)
            thread->goTo(RefTarget::verse(QStringLiteral("JHN"), 1 + (i + s) % 21, 2 + s));
        lumora::waitFor(ThreadStore::instance().putFromServer(thread));
    }
    for (int i = 0; i < kStudies; ++i) {
        auto study = std::make_shared<Study>(QList<StudyItem>{}, QString(),
                                             QStringLiteral("Studiu %1").arg(i));
        lumora::waitFor(StudyStore::instance().putFromServer(study));
    }
    // Registered after the stores are filled and before the clock starts, so neither the filling
    // nor the account's creation counts in the upload time.
    lumora::waitFor(AuthService::instance().registerAccount(email, password, QString()));
    const double upload = timedPass();

    // A second installation receives everything.
    QTemporaryDir second;
    // A fresh folder with the same origin and, below, the same account: what the stores hold after
    // the next pass came from the service.
    useInstallation(second.path(), origin);
    lumora::waitFor(AuthService::instance().login(email, password, QStringLiteral("lumora")));
    const double download = timedPass();
    // Must directly follow the download pass: nothing changes in between, which is what makes this
    // pass idle.
    const double idle = timedPass();
    std::printf("first upload pass: %.0f ms\n", upload);
    // The counts are read from the stores, not from the constants, so an incomplete download shows
    // in this line. The goals are only printed and do not affect the exit code.
    std::printf("first download pass (%d drafts, %d threads, %d studies): %.0f ms (goal 3000)\n",
                static_cast<int>(DraftStore::instance().all().size()),
                static_cast<int>(ThreadStore::instance().threads().size()),
                static_cast<int>(StudyStore::instance().studies().size()), download);
    std::printf("idle pass: %.0f ms (goal 300)\n", idle);

    // The service is stopped and waited for here, before main returns and the temporary folder
    // holding its database is removed.
    server.kill();
    server.waitForFinished(5000);
    return 0;
}
