/*
 * Runs the update dialog against the real service through a proxy that breaks one download
 * partway. Setup writes a package of known bytes and its manifest into the release folder before
 * the service starts. The test then points the application at the proxy, accepts the update and
 * compares the file on disk with those bytes. A handler for file URLs stands in for the desktop,
 * so the package is recorded instead of opened.
 */
#include "components/update_dialog.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "reference_service.h"
#include "services/velmar_updater.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;

// Passes every connection through to the service, except that the answer to the first
// download is cut off after `cutAfter` bytes, as a dropped connection would be.
class CuttingProxy : public QObject
{
    Q_OBJECT
public:
    // Listens on a free port from construction on, so origin() is usable at once. The limit is in
    // bytes of the raw answer, so the status line and headers count towards it too.
    CuttingProxy(QUrl upstream, qint64 cutAfter)
        : m_upstream(std::move(upstream))
        , m_cutAfter(cutAfter)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &CuttingProxy::accept);
    }
    QUrl origin() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }
    int cuts() const { return m_cuts; }

private:
    // State of one client connection, shared by its socket handlers and freed when the last of
    // them goes.
    struct Pipe
    {
        // Request bytes that came in before the upstream connection stood; the connected handler
        // sends them on in order.
        QByteArray pending;
        bool cutting = false;
        qint64 sent = 0;
    };

    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    void accept()
    {
        while (QTcpSocket *down = m_server.nextPendingConnection()) {
            // The upstream socket is a child of the client's, so deleting the client socket at the
            // end removes both.
            auto *up = new QTcpSocket(down);
            auto pipe = std::make_shared<Pipe>();
            connect(down, &QTcpSocket::readyRead, up, [this, down, up, pipe] {
                const QByteArray data = down->readAll();
                // The counter is also the gate: once one matching request has been seen, later
                // ones pass through whole, which lets a second attempt succeed.
                if (m_cuts == 0 && data.contains("GET /updates/")) {
                    pipe->cutting = true;
                    ++m_cuts;
                }
                if (up->state() == QAbstractSocket::ConnectedState)
                    up->write(data);
                else
                    pipe->pending += data;
            });
            connect(up, &QTcpSocket::connected, up, [up, pipe] { up->write(pipe->pending); });
            connect(up, &QTcpSocket::readyRead, down, [this, down, up, pipe] {
                QByteArray data = up->readAll();
                if (pipe->cutting) {
                    // With a limit of 102400 and 98304 bytes already sent, a chunk of 16384 is
                    // trimmed to 4096, which reaches the limit and ends the connection. The lower
                    // bound of 0 gives an empty chunk when nothing more may go out.
                    data = data.left(std::max<qint64>(0, m_cutAfter - pipe->sent));
                    pipe->sent += data.size();
                    down->write(data);
                    if (pipe->sent >= m_cutAfter) {
                        // The bytes up to the limit still go to the client; aborting the upstream
                        // side then throws away the rest of the answer.
                        down->flush();
                        down->disconnectFromHost();
                        up->abort();
                    }
                    return;
                }
                down->write(data);
            });
            connect(up, &QTcpSocket::disconnected, down, [down] { down->disconnectFromHost(); });
            // Deletion is deferred because the socket is still emitting its own signal here.
            connect(down, &QTcpSocket::disconnected, down, &QObject::deleteLater);
            up->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
        }
    }

    QTcpServer m_server;
    QUrl m_upstream;
    qint64 m_cutAfter;
    int m_cuts = 0;
};

// Takes the package the dialog hands to the system's installer.
class Opener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through setUrlHandler(), so it has to stay a slot named "open" that takes a
    // QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// An older build, the reference service with a newer package in its release folder, and one
// interruption on the way.
class TestUpdateE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QTemporaryDir m_releases;
    QTemporaryDir m_data;
    QTemporaryDir m_downloads;
    // Kept in memory as the measure for the downloaded file.
    QByteArray m_package;
    const QString m_name = QStringLiteral("lumora_9.0.0_amd64.deb");

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        // Three times the proxy's limit of 100 KiB, so the cut falls well inside the package.
        m_package.resize(300 * 1024);
        // The fixed seed gives the same bytes on each run.
        QRandomGenerator generator(25);
        for (char &c : m_package)
            c = char(generator.bounded(256));
        QFile package(m_releases.filePath(m_name));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(m_package);
        package.close();
        QFile manifest(m_releases.filePath(QStringLiteral("manifest.json")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // The single arg() call fills both places marked %1, the general file entry and the one
        // for linux.
        manifest.write(QStringLiteral("{\"version\": \"9.0.0\", \"file\": \"%1\", "
                                      "\"files\": {\"linux\": \"%1\"}, \"changelog\": \"**Nou:** totul\"}")
                           .arg(m_name)
                           .toUtf8());
        manifest.close();
        // Has to come before start(), which turns the folder into a command line argument.
        m_service.setUpdatesDir(m_releases.path());
        const QString problem = m_service.start(QStringList{QStringLiteral("JHN")});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void offersDownloadsAfterAnInterruptionAndVerifies()
    {
        CuttingProxy proxy(m_service.origin(), 100 * 1024);
        // The application gets the proxy's origin, not the service's, so that its requests can be
        // interrupted.
        Platform::configure({m_data.path(), proxy.origin(), SecureBackend::Memory});
        Platform::resetForTests();
        VelmarUpdater::setFolderForTests(m_downloads.path());
        // Returns at once, so waits that go through this hook take no real time in the test.
        VelmarUpdater::setWaitForTests([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        // Lower than the manifest's 9.0.0, which makes the package an update.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        Opener opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

        QWidget window;
        window.resize(480, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(lumora::waitFor(checkUpdatesManual(&window)));
        auto *dialog = window.findChild<UpdateDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>("update_title")->text(),
                 QStringLiteral("Versiunea 9.0.0 e disponibilă"));

        QTest::mouseClick(dialog->findChild<QPushButton *>("update_now"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isDownloading(), 30000);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        // Shows that the interruption really took place; without it a full file would say nothing
        // about recovery.
        QCOMPARE(proxy.cuts(), 1);
        QVERIFY(!dialog->findChild<QLabel *>("update_error")->isVisibleTo(dialog));
        const QString file = QDir(m_downloads.path()).filePath(m_name);
        QFile downloaded(file);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        // Compares the whole content, so bytes lost or repeated where the download was cut would
        // show.
        QVERIFY(downloaded.readAll() == m_package);
        // The install step: the verified package goes to the system's installer.
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(file)});
    }
};

QTEST_MAIN(TestUpdateE2e)
#include "tst_update_e2e.moc"
