/*
 * Drives the update dialog with mouse clicks and key presses against a scripted server, then
 * checks the texts, visibility and side effects that follow. Qt Test calls init() before and
 * cleanup() after every test function and data row, so server, folder and window start afresh
 * while the file opener is shared and merely emptied. A test describes a release with offer(),
 * scripts its download with serve() where one is needed, and finds widgets by object name through
 * part() and visible(). Tests that close the dialog themselves then wait on what
 * showUpdateDialog() returned, which proves that the call really ends.
 */
#include "components/update_dialog.h"
#include "fake_service.h"
#include "platform/async.h"
#include "services/velmar_updater.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;
using test::TestEnv;

namespace {

QByteArray package()
{
    // Both the served body and the size and hash in the offer come from here, so they agree
    // whatever the content is.
    return QByteArray(3000, 'd');
}

} // namespace

// Takes the files the dialog hands to the system instead of opening them.
class Opener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestUpdateDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWidget> m_window;
    Opener m_opener;

    // Looked up on every call instead of kept, because the dialog comes and goes during a test;
    // null means that none is open in the window.
    UpdateDialog *dialog() const { return m_window->findChild<UpdateDialog *>(); }
    template<typename T>
    T *part(const char *name) const
    {
        return dialog() ? dialog()->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // isVisibleTo() asks about the widget relative to the dialog, so the result does not depend on
    // the window being on screen. Without a dialog, or without a widget of that name, the answer
    // is false, so a negated check says something about the widget only while the dialog exists.
    bool visible(const char *name) const
    {
        auto *w = part<QWidget>(name);
        return w && w->isVisibleTo(dialog());
    }

    // Needs m_fake, since the download address is built from its origin, so it can only be called
    // once init() has run.
    VelmarUpdateInfo offer(bool force = false) const
    {
        VelmarUpdateInfo info;
        info.available = true;
        info.force = force;
        info.latestVersionName = QStringLiteral("1.5.0");
        // The outer spaces and the bold marks are deliberate: offeredAndPutOff() expects the label
        // to show the text without either.
        info.changelog = QStringLiteral("  **Noutăți:** căutare mai rapidă  ");
        info.downloadUrl = m_fake->origin().toString() + QStringLiteral("/updates/lumora_1.5.0_amd64.deb");
        info.fileSize = package().size();
        info.sha256 = QString::fromLatin1(
            QCryptographicHash::hash(package(), QCryptographicHash::Sha256).toHex());
        return info;
    }

    // The path must match the one in offer(). The body is the valid package whatever the status,
    // so with 404 only the status tells the failure apart.
    void serve(int status)
    {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = package();
        answer.contentType = "application/octet-stream";
        m_fake->on("GET", "/updates/lumora_1.5.0_amd64.deb", answer);
    }

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        m_env = std::make_unique<TestEnv>(m_fake->origin());
        m_folder = std::make_unique<QTemporaryDir>();
        // Downloads land in the temporary folder, which is where
        // downloadsVerifiesAndOpensThePackage() looks for the file.
        VelmarUpdater::setFolderForTests(m_folder->path());
        // The replacement wait is a coroutine that finishes at once, so a pause made through it
        // costs the tests no time.
        VelmarUpdater::setWaitForTests([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        // Older than the 1.5.0 that offer() describes.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        // File addresses opened through QDesktopServices now reach Opener::open(), found by its
        // name as a string, so renaming that slot would break the link without a compile error.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
        m_opener.opened.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The handler is global to the process, so it is taken back before the next init()
        // registers it again.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The window goes first because it owns the dialog, which may still be open, as after
        // forcedCannotBePutOff(); the server and folder outlast it.
        m_window.reset();
        m_env.reset();
        m_fake.reset();
        m_folder.reset();
    }

    void offeredAndPutOff()
    {
        auto shown = showUpdateDialog(m_window.get(), offer());
        QVERIFY(dialog());
        QVERIFY(VelmarUpdater::isShowing());
        QCOMPARE(part<QLabel>("update_title")->text(), QStringLiteral("Versiunea 1.5.0 e disponibilă"));
        QCOMPARE(part<QLabel>("update_changelog")->text(), QStringLiteral("Noutăți: căutare mai rapidă"));
        QVERIFY(!visible("update_forced"));
        QVERIFY(!visible("update_progress"));
        QCOMPARE(part<QPushButton>("update_now")->text(), QStringLiteral("Actualizează acum"));
        // A second offer while one shows opens nothing more.
        auto again = showUpdateDialog(m_window.get(), offer());
        QCOMPARE(m_window->findChildren<UpdateDialog *>().size(), 1);
        QTest::mouseClick(part<QPushButton>("update_later"), Qt::LeftButton);
        // Returns only when the dialog has closed, so the check of isShowing() below sees the
        // final state.
        lumora::waitFor(std::move(shown));
        QVERIFY(!VelmarUpdater::isShowing());
    }

    void forcedCannotBePutOff()
    {
        auto shown = showUpdateDialog(m_window.get(), offer(true));
        QVERIFY(visible("update_forced"));
        QVERIFY(!visible("update_later"));
        QTest::keyClick(dialog(), Qt::Key_Escape);
        // A point in the very corner of the dialog widget, to show that a click there does not
        // close a forced update either.
        QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(3, 3));
        // Lets queued work run first, so a close that was merely posted would still be noticed
        // below.
        QCoreApplication::processEvents();
        QVERIFY(dialog());
        QVERIFY(VelmarUpdater::isShowing());
    }

    void downloadsVerifiesAndOpensThePackage()
    {
        serve(200);
        auto shown = showUpdateDialog(m_window.get(), offer());
        QTest::mouseClick(part<QPushButton>("update_now"), Qt::LeftButton);
        // Checked straight after the click with no event loop in between: the downloading state
        // has to be set synchronously.
        QVERIFY(dialog()->isDownloading());
        QVERIFY(!visible("update_later"));
        QVERIFY(!part<QPushButton>("update_now")->isEnabled());
        // Nor does Escape close a download in progress.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(dialog());
        // QTRY_VERIFY keeps the event loop running while it polls, which the download needs in
        // order to progress.
        QTRY_VERIFY(!dialog()->isDownloading());
        const QString file = m_folder->filePath(QStringLiteral("lumora_1.5.0_amd64.deb"));
        // Comparing the whole list also proves that the package was opened exactly once.
        QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(file)});
        QVERIFY(part<QLabel>("update_line")->text().contains(file));
        QVERIFY(!visible("update_error"));
        QCOMPARE(part<QPushButton>("update_now")->text(), QStringLiteral("Închide"));
        QTest::mouseClick(part<QPushButton>("update_now"), Qt::LeftButton);
        lumora::waitFor(std::move(shown));
    }

    void failureOffersToTryAgain()
    {
        serve(404);
        auto shown = showUpdateDialog(m_window.get(), offer());
        QTest::mouseClick(part<QPushButton>("update_now"), Qt::LeftButton);
        QTRY_VERIFY(visible("update_error"));
        QCOMPARE(part<QLabel>("update_error")->text(),
                 QStringLiteral("Serverul a răspuns 404. Încearcă mai târziu."));
        QCOMPARE(part<QPushButton>("update_now")->text(), QStringLiteral("Încearcă din nou"));
        QVERIFY(part<QPushButton>("update_now")->isEnabled());
        QVERIFY(visible("update_later"));
        QVERIFY(!visible("update_progress"));
        QVERIFY(m_opener.opened.isEmpty());
    }

    void progressLine()
    {
        auto shown = showUpdateDialog(m_window.get(), offer());
        // Sets the state directly, without a transfer. 0.42 shows as 42% in the text and as 420 on
        // the bar, which therefore counts in thousandths.
        dialog()->showDownloadingForShots(0.42);
        QCOMPARE(part<QLabel>("update_line")->text(), QStringLiteral("Se descarcă… 42% · 0 MB"));
        QCOMPARE(part<QProgressBar>("update_progress")->value(), 420);
        // A bar whose minimum and maximum are both 0 is drawn by Qt as a busy indicator, so the
        // maximum is what gets checked.
        dialog()->showDownloadingForShots(0);
        // No value yet: the bar moves without one.
        QCOMPARE(part<QProgressBar>("update_progress")->maximum(), 0);
    }

    void manualCheck_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("nothing to offer") << false;
        QTest::newRow("offered") << true;
    }
    void manualCheck()
    {
        QFETCH(bool, available);
        QJsonObject answer{{"ok", true}, {"update_available", available}};
        // Only the row with an update carries an address; the other answer consists of the two
        // flags alone.
        if (available)
            answer.insert("download_url", offer().downloadUrl.value_or(QString()));
        m_fake->onJson("GET", "/check-update.php", answer);
        QCOMPARE(lumora::waitFor(checkUpdatesManual(m_window.get())), available);
        // Runs pending events before looking, so a dialog opened from the queue is counted as
        // well.
        QCoreApplication::processEvents();
        QCOMPARE(dialog() != nullptr, available);
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
