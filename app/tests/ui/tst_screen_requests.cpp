/*
 * Checks that deleting a screen drops the request it is waiting for. SilentService receives
 * requests without answering, so the wait can't end by itself, and it counts both the requests
 * received and the connections closed. Each row opens one screen, makes it send a request, deletes
 * it and expects the connection to close with no snackbar shown in the window left behind.
 */
#include "platform/localization.h"
#include "screens/reader/chapter_page.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "silent_service.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

using namespace lumora;

namespace {

const QString kApi = QStringLiteral("/Lumora/api/");

} // namespace

// Screens whose requests the service never answers, closed while they wait.
class TestScreenRequests : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<test::SilentService>();
        // The environment takes the service's origin, so the service must exist first. cleanup()
        // goes the opposite way.
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
    }

    void cleanup()
    {
        m_env.reset();
        m_service.reset();
    }

    void aClosedScreenGivesUpItsRequest_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("path");
        QTest::newRow("search") << "search" << kApi + "words.php";
        QTest::newRow("reader chapter") << "chapter" << kApi + "verse.php";
    }
    void aClosedScreenGivesUpItsRequest()
    {
        QFETCH(QString, screen);
        QFETCH(QString, path);
        QWidget window;
        window.resize(420, 720);
        auto *layout = new QVBoxLayout(&window);
        // Becomes null by itself if the screen is destroyed early.
        QPointer<QWidget> shown;
        if (screen == "search") {
            auto *search = new SearchScreen(&window);
            layout->addWidget(search);
            window.show();
            // Words mode sends the query to words.php, the path this row counts.
            search->setWordsMode(true);
            search->searchBox()->setText("har");
            QTest::keyClick(search->searchBox(), Qt::Key_Return);
            shown = search;
        } else {
            auto *page = new ChapterPage("JHN", 3, "Ioan 3", &window);
            layout->addWidget(page);
            window.show();
            page->load();
            shown = page;
        }
        // The request must have reached the service before the screen is deleted; otherwise there
        // would be no connection to see closing.
        QTRY_COMPARE(m_service->received(path), 1);
        delete shown;
        QTRY_COMPARE(m_service->closed(path), 1);
        // Nobody is told: the screen that asked is gone.
        QVERIFY(!Snackbar::current(&window));
        QVERIFY(window.findChildren<Snackbar *>().isEmpty());
    }

private:
    std::unique_ptr<test::SilentService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
};

QTEST_MAIN(TestScreenRequests)
#include "tst_screen_requests.moc"
