/*
 * Runs the updater against a scripted HTTP service on this computer, from the update check through
 * the resumable download to the installer options. init() points the updater at a temporary folder
 * and replaces its waits and its clock, so retry delays are recorded instead of slept and time
 * moves only when a test moves it. For downloads, serve() scripts where each answer breaks off,
 * download() runs the updater to its end, and failureOf() turns the outcome into a text to
 * compare. The tests then look at the recorded requests, the recorded waits and the files left in
 * the folder.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "services/velmar_updater.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;
using namespace std::chrono_literals;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// Failure messages are compared whole, so a new wording in the updater has to be repeated here.
const QString kInterrupted =
    QStringLiteral("Conexiunea s-a întrerupt de mai multe ori. Verifică internetul și apasă "
                   "„Încearcă din nou” — descărcarea continuă de unde a rămas.");
const QString kMismatch =
    QStringLiteral("Fișierul descărcat nu corespunde (amprentă diferită). Încearcă din nou.");
// The last segment names the downloaded file, so part() and target() must change together with it.
const QString kPackage = QStringLiteral("/updates/lumora_1.2.0_amd64.deb");

// Gives the same 4096 bytes on each call, so the service, the digest and the expected file agree
// without sharing a buffer. Plain i * 7 would repeat every 251 bytes and could hide a piece
// appended at the wrong offset; the i / 13 term shifts the pattern. Byte 36, for example, is (252
// + 2) % 251 = 3.
QByteArray installer()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char((i * 7 + i / 13) % 251);
    return bytes;
}

QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Handles only the open-ended form: "bytes=1000-" loses its first six characters and the final
// dash, which leaves 1000. A request without the header counts as starting at 0.
qint64 rangeStart(const RecordedRequest &request)
{
    const QString range = request.headers.value(QStringLiteral("range"));
    if (!range.startsWith(QStringLiteral("bytes=")))
        return 0;
    return range.mid(6).chopped(1).toLongLong();
}

// A failed open marks the test as failed but returns only from this helper, not from the test that
// called it. The file is closed on return, so the updater sees all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file reads as empty, so comparing it with the installer fails instead of passing
// unnoticed.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestVelmarUpdater : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Delays the updater asked for, in order; their number also tells how often it tried again.
    QList<std::chrono::milliseconds> m_waits;
    QDateTime m_now;

    QString url() const { return m_service->origin().toString() + kPackage; }
    QString part() const { return m_folder->filePath(QStringLiteral("lumora_1.2.0_amd64.deb.part")); }
    QString target() const { return m_folder->filePath(QStringLiteral("lumora_1.2.0_amd64.deb")); }

    // The defaults describe an offer with the true size and no digest. Passing nullopt as the size
    // stands for a service that did not announce one.
    VelmarUpdateInfo info(std::optional<QString> sha256 = std::nullopt,
                          std::optional<qint64> size = installer().size())
    {
        VelmarUpdateInfo i;
        i.available = true;
        i.downloadUrl = url();
        i.fileSize = size;
        i.sha256 = sha256;
        return i;
    }

    // Serves the installer from the asked byte on; each answer of `cuts` drops the connection
    // after that many bytes (-1: the whole rest); the last one repeats.
    void serve(QList<qint64> cuts, int status = 0)
    {
        // Shared because the handler must use up the list across requests, while the lambda's own
        // captures are const. The list must not be empty, since first() needs an element.
        auto remaining = std::make_shared<QList<qint64>>(std::move(cuts));
        m_service->setHandler([remaining, status](const RecordedRequest &request) {
            const qint64 from = rangeStart(request);
            ScriptedAnswer answer;
            answer.contentType = "application/octet-stream";
            answer.exactBody = true;
            // Without a forced status the answer follows the request: 206 when a later start was
            // asked for, otherwise 200.
            answer.status = status ? status : (from > 0 ? 206 : 200);
            // Only a 206 carries the remainder. Any other status sends the whole body even if a
            // range was asked for, which is how a server that ignores ranges is played.
            answer.body = answer.status == 206 ? installer().mid(from) : installer();
            // With {1000, -1} the first request is cut after 1000 bytes; then one element is left,
            // and it serves all further requests.
            answer.cutAfter = remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
            return answer;
        });
    }

    // Either list may be null when a test does not need it. A failure inside the task comes out of
    // waitFor as an exception, which failureOf() relies on.
    QString download(const VelmarUpdateInfo &i, QStringList *statuses = nullptr,
                     QList<double> *progress = nullptr)
    {
        return lumora::waitFor(VelmarUpdater::download(
            i,
            [progress](double f) {
                if (progress)
                    progress->append(f);
            },
            [statuses](const QString &text) {
                if (statuses)
                    statuses->append(text);
            }));
    }

    // Tells three outcomes apart: the message of an UpdateFailure, "other" for a different
    // exception, and "none" for success.
    QString failureOf(const VelmarUpdateInfo &i)
    {
        try {
            download(i);
        } catch (const UpdateFailure &failure) {
            return failure.message();
        } catch (const std::exception &) {
            return QStringLiteral("other");
        }
        return QStringLiteral("none");
    }

private slots:
    void init()
    {
        // The service has to exist first, because the environment is built with its origin.
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        m_folder = std::make_unique<QTemporaryDir>();
        m_waits.clear();
        m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        VelmarUpdater::setFolderForTests(m_folder->path());
        // Finishes at once after noting the delay. The seven attempts of one test would otherwise
        // take 40 seconds of waiting.
        VelmarUpdater::setWaitForTests([this](std::chrono::milliseconds wait) -> QCoro::Task<> {
            m_waits.append(wait);
            co_return;
        });
        // Reads m_now at each call, so moving the member moves the updater's time.
        VelmarUpdater::setClockForTests([this] { return m_now; });
        // Set before each test and data row, so a test that changes the version does not affect
        // the next one.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2+7"));
    }
    void cleanup()
    {
        // The environment goes before the service whose origin it was given.
        m_env.reset();
        m_service.reset();
        m_folder.reset();
    }

    // The code is major * 10000 + minor * 100 + patch, so 1.4.2 gives 10000 + 400 + 2 = 10402. A
    // piece that is missing or not a number counts as 0.
    void codeFrom_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("code");
        QTest::newRow("build part ignored") << "1.4.2+7" << 10402;
        QTest::newRow("not a number") << "1.x" << 10000;
        QTest::newRow("two pieces") << "2.0" << 20000;
        QTest::newRow("zero") << "0.0.0" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void codeFrom()
    {
        QFETCH(QString, version);
        QFETCH(int, code);
        QCOMPARE(VelmarUpdater::codeFrom(version), code);
    }

    void checkSendsTheWireForm()
    {
        m_service->onJson("GET", "/check-update.php", {{"ok", true}, {"update_available", false}});
        QVERIFY(!lumora::waitFor(VelmarUpdater::check()).available);
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 1);
        const QList<std::pair<QString, QString>> query{
            {"app", "lumora"}, {"current", "10402"}, {"platform", Platform::systemName()}};
        // Compares the order of the parameters as well as their values.
        QCOMPARE(requests[0].query, query);
        QVERIFY(!requests[0].headers.contains("authorization"));
    }

    void versionZeroMakesNoRequest()
    {
        // Code 0 means there is no version to compare with, so the service is not asked at all.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.0.0"));
        QVERIFY(!lumora::waitFor(VelmarUpdater::check()).available);
        QCOMPARE(m_service->requests().size(), 0);
    }

    void checkAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("available");
        // The fractional file_size is deliberate: 1234.9 must arrive as 1234.
        const QByteArray good = "{\"ok\":true,\"update_available\":true,\"is_force\":true,"
                                "\"latest_version_name\":\"1.5.0\",\"changelog\":\"**Nou**\","
                                "\"download_url\":\"https://updates.example.org/x/Lumora-1.5.0.exe\","
                                "\"file_size\":1234.9,\"sha256\":\"ab\"}";
        QTest::newRow("offered") << 200 << good << true;
        // The body is the good one, so the status alone causes the refusal.
        QTest::newRow("status 500") << 500 << good << false;
        QTest::newRow("ok false")
            << 200 << QByteArray("{\"ok\":false,\"update_available\":true,\"download_url\":\"https://a.ro/x\"}")
            << false;
        QTest::newRow("no download_url")
            << 200 << QByteArray("{\"ok\":true,\"update_available\":true}") << false;
        QTest::newRow("null download_url")
            << 200 << QByteArray("{\"ok\":true,\"update_available\":true,\"download_url\":null}") << false;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
        // A size given as text rejects the whole offer, rather than just leaving the size unknown.
        QTest::newRow("size of the wrong type")
            << 200
            << QByteArray("{\"ok\":true,\"update_available\":true,\"download_url\":\"https://a.ro/x\",\"file_size\":\"9\"}")
            << false;
        // A plain-http installer would be code run unchecked.
        QTest::newRow("plain http elsewhere")
            << 200 << QByteArray("{\"ok\":true,\"update_available\":true,\"download_url\":\"http://a.ro/x.exe\"}")
            << false;
        QTest::newRow("ftp")
            << 200 << QByteArray("{\"ok\":true,\"update_available\":true,\"download_url\":\"ftp://a.ro/x.exe\"}")
            << false;
        QTest::newRow("plain http on this computer")
            << 200
            << QByteArray("{\"ok\":true,\"update_available\":true,\"download_url\":\"http://127.0.0.1:8787/updates/x.deb\"}")
            << true;
    }
    void checkAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, available);
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        m_service->on("GET", "/check-update.php", answer);
        const VelmarUpdateInfo info = lumora::waitFor(VelmarUpdater::check());
        QCOMPARE(info.available, available);
        // A refused answer must not leak single fields. The status 500 row carries is_force and a
        // download_url, and neither may show.
        if (!available) {
            QVERIFY(!info.force);
            QVERIFY(!info.downloadUrl);
        }
        if (QByteArray(QTest::currentDataTag()) == "offered") {
            QVERIFY(info.force);
            // The fallbacks differ from the expected values, so a missing field fails the
            // comparison instead of reading an empty optional.
            QCOMPARE(info.latestVersionName.value_or(""), QStringLiteral("1.5.0"));
            QCOMPARE(info.changelog.value_or(""), QStringLiteral("**Nou**"));
            QCOMPARE(info.fileSize.value_or(-1), qint64(1234));
            QCOMPARE(info.sha256.value_or(""), QStringLiteral("ab"));
        }
    }

    void unreachableServiceOffersNothing()
    {
        m_env = std::make_unique<test::TestEnv>(FakeService::refusingOrigin());
        VelmarUpdater::setFolderForTests(m_folder->path());
        // A refused connection must read as no update; an exception would pass through waitFor and
        // fail the test.
        QVERIFY(!lumora::waitFor(VelmarUpdater::check()).available);
    }

    void resumeChecksAtMostHourly()
    {
        m_service->onJson("GET", "/check-update.php",
                          {{"ok", true}, {"update_available", true},
                           {"download_url", "https://a.ro/x.exe"}});
        QVERIFY(lumora::waitFor(VelmarUpdater::checkOnStart()));
        // 59 minutes after the first check, still within the hour.
        m_now = m_now.addSecs(59 * 60);
        QVERIFY(!lumora::waitFor(VelmarUpdater::checkOnResume()));
        QCOMPARE(m_service->count("/check-update.php"), 1);
        // Now 61 minutes after the first check but only two after the refused one, which shows
        // that a refused resume does not start the hour again.
        m_now = m_now.addSecs(2 * 60);
        QVERIFY(lumora::waitFor(VelmarUpdater::checkOnResume()));
        QCOMPARE(m_service->count("/check-update.php"), 2);
        // While the dialog shows nothing is asked, however long ago the last check was.
        VelmarUpdater::setShowing(true);
        m_now = m_now.addDays(1);
        QVERIFY(!lumora::waitFor(VelmarUpdater::checkOnResume()));
        QCOMPARE(m_service->count("/check-update.php"), 2);
    }

    void manualCheckWithNothingToOffer()
    {
        m_service->onJson("GET", "/check-update.php", {{"ok", true}, {"update_available", false}});
        QVERIFY(!lumora::waitFor(VelmarUpdater::checkManual()));
        // A check that finds nothing still counts as a check and records its time.
        QCOMPARE(VelmarUpdater::lastCheck().value_or(QDateTime()), m_now);
    }

    void cleanupKeepsPartialDownloads()
    {
        // The finished installer goes and the .part file stays, although the two belong to
        // different names.
        writeFile(m_folder->filePath("Lumora-1.0.exe"), "old");
        writeFile(m_folder->filePath("next.deb.part"), "half");
        m_service->onJson("GET", "/check-update.php", {{"ok", true}, {"update_available", false}});
        QVERIFY(!lumora::waitFor(VelmarUpdater::checkOnStart()));
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList{"next.deb.part"});
    }

    void downloadCutOffResumesWithRange()
    {
        // The first answer breaks off after 1000 bytes, and the next one brings everything still
        // missing.
        serve({1000, -1});
        QStringList statuses;
        QList<double> progress;
        const QString file = download(info(digestOf(installer())), &statuses, &progress);
        QCOMPARE(file, target());
        QCOMPARE(readFile(file), installer());
        // After success only the final name is left in the folder.
        QVERIFY(!QFile::exists(part()));
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests[0].headers.contains("range"));
        // The offset is the length of what had already arrived.
        QCOMPARE(requests[1].headers.value("range"), QStringLiteral("bytes=1000-"));
        QCOMPARE(statuses, QStringList{"Conexiunea s-a întrerupt — reiau de unde a rămas…"});
        QCOMPARE(m_waits, QList<std::chrono::milliseconds>{2s});
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
    }

    void resumeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("partial");
        // 206: the rest is appended to the correct beginning.
        QTest::newRow("206 appends") << 206 << installer().left(1000);
        // 200: the whole file from the start; what was there is thrown away.
        QTest::newRow("200 rewrites") << 200 << QByteArray(1000, 'X');
    }
    void resumeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, partial);
        // Put in place before the download, so even the first request asks for a range.
        writeFile(part(), partial);
        serve({-1}, status);
        // In the 200 row, appending instead of rewriting would give 5096 bytes that begin with X.
        QCOMPARE(readFile(download(info())), installer());
        QCOMPARE(m_service->requests().first().headers.value("range"), QStringLiteral("bytes=1000-"));
        // Going on from an earlier partial file is not a failed attempt, so nothing is waited for.
        QVERIFY(m_waits.isEmpty());
    }

    void answer416DeletesThePartialFile()
    {
        writeFile(part(), QByteArray(1000, 'X'));
        auto calls = std::make_shared<int>(0);
        m_service->setHandler([calls](const RecordedRequest &) {
            ScriptedAnswer answer;
            answer.exactBody = true;
            answer.contentType = "application/octet-stream";
            // The first request is told its range cannot be served; whatever follows gets the
            // whole file.
            answer.status = (*calls)++ == 0 ? 416 : 200;
            answer.body = answer.status == 416 ? QByteArray() : installer();
            return answer;
        });
        QCOMPARE(readFile(download(info())), installer());
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].headers.value("range"), QStringLiteral("bytes=1000-"));
        // With the partial file gone there is no offset to ask from, so the second request starts
        // at the beginning.
        QVERIFY(!requests[1].headers.contains("range"));
        QCOMPARE(m_waits, QList<std::chrono::milliseconds>{2s});
    }

    void sevenAttemptsWithoutProgressFail()
    {
        serve({0});
        QCOMPARE(failureOf(info()), kInterrupted);
        // Counted by the waits between attempts: the network stack itself may send a request
        // again when a connection drops before any byte of the answer.
        const QList<std::chrono::milliseconds> waits{2s, 4s, 6s, 8s, 10s, 10s};
        // Seven attempts have six waits between them. Each wait is two seconds longer than the
        // last until it reaches ten, where it stays.
        QCOMPARE(m_waits, waits);
    }

    void progressStartsTheCountAgain()
    {
        // Three empty attempts, one that brings 100 bytes, then nothing more.
        serve({0, 0, 0, 100, 0});
        QCOMPARE(failureOf(info()), kInterrupted);
        // The first three waits follow the empty attempts. The fourth attempt brings bytes and
        // becomes the first of a new series of seven, so the delays start again at 2s and six more
        // follow it before the failure.
        const QList<std::chrono::milliseconds> waits{2s, 4s, 6s, 2s, 4s, 6s, 8s, 10s, 10s};
        QCOMPARE(m_waits, waits);
        // The partial file survives for a later try.
        QCOMPARE(readFile(part()), installer().left(100));
    }

    void otherStatusIsPermanent()
    {
        serve({-1}, 404);
        QCOMPARE(failureOf(info()), QStringLiteral("Serverul a răspuns 404. Încearcă mai târziu."));
        // A single request shows that this status is not tried again, unlike a dropped connection.
        QCOMPARE(m_service->requests().size(), 1);
    }

    void digest_data()
    {
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("failure");
        const QString right = digestOf(installer());
        QString wrong = right;
        // Changes just the first digit, so the result is still a well-formed digest of the right
        // length.
        wrong[0] = wrong[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        QTest::newRow("right") << right << "none";
        QTest::newRow("upper case matches") << right.toUpper() << "none";
        QTest::newRow("wrong") << wrong << kMismatch;
        // A full SHA-256 in hex has 64 characters. A shorter text is treated as no digest, so even
        // this wrong one does not stop the download.
        QTest::newRow("63 characters not checked") << wrong.left(63) << "none";
    }
    void digest()
    {
        QFETCH(QString, sha256);
        QFETCH(QString, failure);
        serve({-1});
        QCOMPARE(failureOf(info(sha256)), failure);
        // A file that does not match is not kept.
        QCOMPARE(QFile::exists(target()), failure == QLatin1String("none"));
    }

    void partialFileLongerThanAnnouncedStartsAgain()
    {
        // 4101 bytes against the announced 4096 cannot be a beginning of the file, so it is
        // dropped and no range is sent.
        writeFile(part(), installer() + "extra");
        serve({-1});
        QCOMPARE(readFile(download(info())), installer());
        QVERIFY(!m_service->requests().first().headers.contains("range"));
    }

    void partialFileAsLongAsAnnouncedIsComplete()
    {
        writeFile(part(), installer());
        serve({-1});
        // The complete partial file is taken over without a request, here with a digest that
        // matches it.
        QCOMPARE(readFile(download(info(digestOf(installer())))), installer());
        QCOMPARE(m_service->requests().size(), 0);
    }

    void unknownSizeTakesWhatCame()
    {
        serve({-1});
        // With neither a size nor a digest, the end of the answer is the only sign that the file
        // is whole.
        QCOMPARE(readFile(download(info(std::nullopt, std::nullopt))), installer());
    }

    void downloadRemovesOtherVersions()
    {
        // Unlike the cleanup at start, a download also removes partial files of other versions.
        writeFile(m_folder->filePath("lumora_1.1.0_amd64.deb.part"), "older");
        writeFile(m_folder->filePath("Lumora-1.0.exe"), "old");
        serve({-1});
        download(info());
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files),
                 QStringList{"lumora_1.2.0_amd64.deb"});
    }

    void downloadRefusesPlainHttpElsewhere()
    {
        VelmarUpdateInfo i = info();
        i.downloadUrl = QStringLiteral("http://updates.example.org/Lumora-1.2.0.exe");
        // The refusal is not an UpdateFailure, hence "other", and it comes before anything is
        // requested.
        QCOMPARE(failureOf(i), QStringLiteral("other"));
        QCOMPARE(m_service->requests().size(), 0);
    }

    // An address without a usable last segment falls back to a fixed name. Taken literally, ".."
    // would point out of the download folder.
    void targetNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("last segment") << "https://a.ro/u/Lumora-1.2.exe" << "Lumora-1.2.exe";
        QTest::newRow("no segment") << "https://a.ro/" << "lumora-update";
        QTest::newRow("no path") << "https://a.ro" << "lumora-update";
        QTest::newRow("dot dot") << "https://a.ro/u/.." << "lumora-update";
    }
    void targetNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(QFileInfo(VelmarUpdater::targetFor(QUrl(url))).fileName(), name);
        // Whatever the address holds, the file has to lie directly in the configured folder.
        QCOMPARE(QFileInfo(VelmarUpdater::targetFor(QUrl(url))).absolutePath(),
                 QFileInfo(m_folder->path()).absoluteFilePath());
    }

    void installerOptions()
    {
        const QStringList options{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"};
        QCOMPARE(VelmarUpdater::installerArguments(), options);
        // The ending is recognised in upper case too.
        QVERIFY(VelmarUpdater::isWindowsInstaller("C:/Temp/velmar_update/Lumora-Setup-1.2.0.EXE"));
        QVERIFY(!VelmarUpdater::isWindowsInstaller(target()));
        // A package is not started by the updater itself; the program goes on.
        QVERIFY(!lumora::waitFor(VelmarUpdater::install(target())));
    }
};

// Sets up a QCoreApplication, which gives the tasks and the local service an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestVelmarUpdater)
#include "tst_velmar_updater.moc"
