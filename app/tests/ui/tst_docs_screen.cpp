/*
 * Exercises the documents list, the checks before an upload, the reader and the way from a draft
 * into it, against a fake service that answers from m_list, m_uploaded and m_docs. Tests change
 * those members before the step that sends the request, then look at the widgets, the stored
 * reading position or the requests received. DocsApi, DraftStore, KeyValueStore and LibraryMode
 * are shared instances, so init() and cleanup() reset state around each test. Signing in is left
 * to the tests, since one of them has to begin signed out.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "models/draft.h"
#include "platform/localization.h"
#include "screens/doc_reader_screen.h"
#include "screens/docs_screen.h"
#include "screens/drafts/drafts_screen.h"
#include "services/draft_store.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "services/library_mode.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

const QString kDocs = QStringLiteral("/Lumora/api/docs.php");

// The default status is that of a readable document; "no_text" is what makes a card carry the
// docs_no_text_short note.
QJsonObject docJson(const QString &uid, const QString &kind, int pages, const QString &status = "ok")
{
    return {{"uid", uid}, {"title", "Doc " + uid}, {"kind", kind}, {"bytes", 2048}, {"pages", pages},
            {"status", status}, {"created", "2026-12-01T10:00:00Z"}};
}

} // namespace

class TestDocsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
    // The answer to a request without a uid. Like m_uploaded and m_docs, it is read when a request
    // arrives, so a change takes effect from the next request on.
    QJsonObject m_list;
    // The answer to a multipart POST; other POSTs get a bare ok.
    QJsonObject m_uploaded;
    QHash<QString, QJsonObject> m_docs; // uid → toc answer
    QTemporaryDir m_files;

    // Leaves out sign-in and requests to other paths, so that counts and the last entry concern
    // documents alone.
    QList<RecordedRequest> docsRequests() const
    {
        QList<RecordedRequest> out;
        for (const auto &r : m_service->requests())
            if (r.path == kDocs)
                out.append(r);
        return out;
    }

    int uploads() const
    {
        int n = 0;
        // Files are sent as multipart and actions such as "report" as JSON, so the content type
        // tells an upload from the other POSTs.
        for (const auto &r : docsRequests())
            n += r.headers.value("content-type").startsWith("multipart/") ? 1 : 0;
        return n;
    }

    void signIn() { lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora")); }

    // Makes a file of exactly `size` bytes. resize() sets the length without the test having to
    // produce content, which keeps files around the 10 MiB limit cheap. An existing file of that
    // name is emptied first, because m_files outlives the single test.
    QString file(const QString &name, qint64 size)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.resize(size);
        return path;
    }

    // Gives the dialog time to appear. The outcome of the wait is dropped because the caller
    // checks the pointer, which is null when no such dialog was ever found.
    static QDialog *refusal(QWidget &window)
    {
        QDialog *found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = window.findChild<QDialog *>(QStringLiteral("docs_rejected"));
            return found && found->isVisible();
        });
        return found;
    }

private slots:
    void init()
    {
        // No documents, nothing used and a quota of 50 MiB (50 × 1048576 = 52428800 bytes).
        m_list = {{"ok", true}, {"docs", QJsonArray{}}, {"used", 0}, {"quota", 52428800}};
        m_uploaded = {{"ok", true}, {"doc", docJson("n", "pdf", 3)}};
        m_docs.clear();
        m_service = std::make_unique<FakeService>();
        m_service->setHandler([this](const RecordedRequest &r) {
            if (r.path.endsWith("auth.php"))
                return ScriptedAnswer::json({{"ok", true}, {"token", "t"}, {"refresh_token", "r"}, {"expires_in", 3600},
                                             {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}}}});
            if (r.path != kDocs)
                return ScriptedAnswer::json({{"ok", true}});
            if (r.method == "POST")
                return ScriptedAnswer::json(r.headers.value("content-type").startsWith("multipart/") ? m_uploaded
                                                                                                     : QJsonObject{{"ok", true}});
            // What is left are reads, told apart by their parameters. Search and page requests are
            // recognised by `q` and `from` before the fallback at the end, which answers with the
            // document and its contents.
            const QString uid = r.queryValue("uid");
            if (uid.isEmpty())
                return ScriptedAnswer::json(m_list);
            if (!r.queryValue("q").isEmpty())
                return ScriptedAnswer::json({{"ok", true}, {"hits", QJsonArray{QJsonObject{{"page", 3}, {"snippet", "har"}}}}});
            if (!r.queryValue("from").isEmpty()) {
                QJsonArray pages;
                const int from = r.queryValue("from").toInt();
                // Ten pages from the one asked for, so `from` 1 gives 1 to 10. The document's
                // length is not looked at. Page 2 alone has a heading.
                for (int p = from; p <= from + 9; ++p)
                    pages.append(QJsonObject{{"page", p}, {"heading", p == 2 ? QJsonValue("Al doilea") : QJsonValue()},
                                             {"text", QString("Pagina %1 despre har.\n\nAl doilea paragraf.").arg(p)}});
                return ScriptedAnswer::json({{"ok", true}, {"pages", pages}});
            }
            return ScriptedAnswer::json(m_docs.value(uid));
        });
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        // Set after the environment is built, since building it resets shared state; cleanup()
        // switches it off again.
        LibraryMode::docs().set(true);
    }
    void cleanup()
    {
        LibraryMode::docs().set(false);
        // Writes what the stores still hold back and resets the shared instances while the data
        // folder and the service still exist. Only then are those two dropped.
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void signedOutSeesAnInvitationAndSigningInLoads()
    {
        QWidget window;
        auto *screen = new DocsScreen(&window);
        window.resize(480, 800);
        screen->resize(window.size());
        window.show();
        QVERIFY(screen->findChild<QPushButton *>("docs_login")->isVisible());
        QVERIFY(!screen->findChild<QPushButton *>("docs_upload")->isVisible());
        // Without an account the screen must not ask for anything.
        QVERIFY(docsRequests().isEmpty());
        // Changed before signing in, because the sign-in itself is what makes the open screen load
        // its list.
        m_list["docs"] = QJsonArray{docJson("a", "pdf", 12), docJson("b", "docx", 4, "no_text")};
        signIn();
        QTRY_VERIFY(DocsApi::instance().loaded());
        QTRY_COMPARE(screen->findChildren<QWidget *>("doc_card").size(), 2);
        QVERIFY(screen->findChild<QPushButton *>("docs_upload")->isVisible());
        const auto facts = screen->findChildren<QLabel *>("doc_facts");
        // The cards follow the order of the list, so index 1 is document "b", the one without
        // text.
        QVERIFY(facts[1]->text().contains(loc("docs_no_text_short")));
        QVERIFY(!facts[0]->text().contains(loc("docs_no_text_short")));
    }

    void filesAreCheckedBeforeSending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("used");
        // The refusal's code, which is also the reason sent in the report. Empty means that the
        // file is accepted.
        QTest::addColumn<QString>("code");
        QTest::newRow("old word") << "a.doc" << qint64(100) << qint64(0) << "old_doc";
        QTest::newRow("plain text") << "a.txt" << qint64(100) << qint64(0) << "type";
        QTest::newRow("no extension") << "README" << qint64(100) << qint64(0) << "type";
        // The limit is 10 MiB, 10485760 bytes: that size still passes in the last row, and one
        // byte more is refused.
        QTest::newRow("one byte too big") << "a.pdf" << qint64(10485761) << qint64(0) << "too_big";
        // Small enough by itself, but 50000000 + 3000000 = 53000000 is more than the quota of
        // 52428800.
        QTest::newRow("over the quota") << "a.docx" << qint64(3000000) << qint64(50000000) << "quota";
        // The extension is compared without regard to case.
        QTest::newRow("capital PDF") << "a.PDF" << qint64(100) << qint64(0) << "";
        QTest::newRow("exactly the largest") << "b.pdf" << qint64(10485760) << qint64(0) << "";
    }
    void filesAreCheckedBeforeSending()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(qint64, used);
        QFETCH(QString, code);
        signIn();
        m_list["used"] = used;
        // The quota check goes by the used amount from the last loaded list, so the new figure has
        // to be fetched before the upload.
        lumora::waitFor(DocsApi::instance().refresh());
        QWidget window;
        auto *screen = new DocsScreen(&window);
        window.show();
        lumora::waitFor(screen->uploadFile(file(name, size)));
        if (code.isEmpty()) {
            QCOMPARE(uploads(), 1);
            QVERIFY(!window.findChild<QDialog *>("docs_rejected"));
            return;
        }
        // The refusal is decided before sending, so no multipart request may have gone out.
        QCOMPARE(uploads(), 0);
        QDialog *dialog = refusal(window);
        QVERIFY(dialog);
        const QString body = dialog->findChild<QLabel *>("docs_rejected_body")->text();
        QCOMPARE(body, DocsScreen::refusalText(code, name, size, used, 52428800));
        QVERIFY(body.contains(name) || code == "bad_title");
        // The text names the space left: 52428800 - 50000000 = 2428800 bytes.
        if (code == "quota")
            QVERIFY(body.contains(formatBytes(2428800)));
        // The report is a request of its own and may reach the service after the dialog is up, so
        // it is waited for.
        QTRY_VERIFY(!docsRequests().isEmpty() && docsRequests().constLast().json().value("action") == "report");
        QCOMPARE(docsRequests().constLast().json().value("reason").toString(), code);
    }

    void uploadShowsProgressAndItsOutcome()
    {
        signIn();
        lumora::waitFor(DocsApi::instance().refresh());
        QWidget window;
        window.resize(480, 800);
        auto *screen = new DocsScreen(&window);
        screen->resize(window.size());
        window.show();
        m_uploaded = {{"ok", true}, {"doc", docJson("s", "pdf", 2, "no_text")}};
        // Kept and not yet waited for, so that the progress bar can be seen while the upload is
        // running.
        auto task = screen->uploadFile(file("scan.pdf", 200000));
        QTRY_VERIFY(screen->findChild<QProgressBar *>("docs_upload_progress")->isVisible());
        lumora::waitFor(std::move(task));
        QVERIFY(!screen->findChild<QProgressBar *>("docs_upload_progress")->isVisible());
        Snackbar *bar = Snackbar::current(&window);
        QVERIFY(bar);
        QCOMPARE(bar->text(), loc("docs_no_text"));
        QVERIFY(!bar->findChild<QPushButton *>("snackbar_action")->isVisible());
        // m_list still holds no documents, so "s" can only have come from the upload's own answer.
        QCOMPARE(DocsApi::instance().docs().constFirst().uid, QString("s"));

        // A small PDF passes the checks made before sending, so this refusal comes from the
        // service. It is expected in the same dialog, with the service's code.
        m_uploaded = {{"ok", false}, {"error", "encrypted"}};
        lumora::waitFor(screen->uploadFile(file("locked.pdf", 300)));
        QDialog *dialog = refusal(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>("docs_rejected_body")->text(),
                 DocsScreen::refusalText("encrypted", "locked.pdf", 300, DocsApi::instance().used(), 52428800));
    }

    void emptyQuotaShowsAnEmptyBar()
    {
        signIn();
        // With a quota of 0 the used share cannot be worked out by division; the bar has to show 0
        // even though 500 bytes are used.
        m_list["quota"] = 0;
        m_list["used"] = 500;
        lumora::waitFor(DocsApi::instance().refresh());
        DocsScreen screen;
        QCOMPARE(screen.findChild<QProgressBar *>("docs_usage_bar")->value(), 0);
    }

    void readerResumesAndClampsThePage_data()
    {
        // -1 means nothing is stored, and a `given` of 0 means that no page was asked for. A given
        // page goes before the stored one, a stored 40 of 12 pages becomes 12, and the result is
        // at least 1 even for a document without pages.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("shown");
        QTest::newRow("resumes") << 7 << 0 << 12 << 7;
        QTest::newRow("stored beyond the end") << 40 << 0 << 12 << 12;
        QTest::newRow("nothing stored") << -1 << 0 << 12 << 1;
        QTest::newRow("given page wins") << 7 << 3 << 12 << 3;
        QTest::newRow("no pages") << -1 << 0 << 0 << 1;
    }
    void readerResumesAndClampsThePage()
    {
        QFETCH(int, stored);
        QFETCH(int, given);
        QFETCH(int, pages);
        QFETCH(int, shown);
        signIn();
        m_docs["d"] = {{"ok", true}, {"doc", docJson("d", "pdf", pages)}, {"toc", QJsonArray{}}};
        // Has to be in the store before the reader opens, as that is when it resumes.
        if (stored > 0)
            KeyValueStore::instance().setInteger(DocReaderScreen::positionKey("d"), stored);
        DocReaderScreen reader("d", given);
        reader.show();
        QTRY_VERIFY(reader.doc().has_value());
        QCOMPARE(reader.page(), shown);
        // Without pages no text will ever be shown, so the empty-page label is what to wait for.
        if (pages == 0) {
            QTRY_VERIFY(reader.findChild<QLabel *>("docs_empty_page")->isVisible());
        } else {
            QTRY_VERIFY(reader.pageShown());
            // The space after the number keeps "Pagina 1 " from matching "Pagina 12 ".
            QVERIFY(reader.textView()->toPlainText().contains(QString("Pagina %1 ").arg(shown)));
        }
    }

    void docxShowsSectionsAndContentsClearTheHighlight()
    {
        signIn();
        m_docs["x"] = {{"ok", true}, {"doc", docJson("x", "docx", 3)},
                       {"toc", QJsonArray{QJsonObject{{"page", 1}, {"heading", QJsonValue()}},
                                          QJsonObject{{"page", 2}, {"heading", "Al doilea"}},
                                          QJsonObject{{"page", 3}, {"heading", "Al treilea"}}}}};
        QWidget window;
        window.resize(480, 800);
        auto *reader = new DocReaderScreen("x", 1, QStringLiteral("despre HAR"), &window);
        reader->resize(window.size());
        window.show();
        QTRY_VERIFY(reader->pageShown());
        QCOMPARE(reader->findChild<QLabel *>("doc_page_of")->text(), loc("docs_section_of", {"1", "3"}));
        QCOMPARE(reader->findChild<QLabel *>("doc_place")->text(), QString("secț. 1"));
        // The highlight is marked in the text.
        bool marked = false;
        // Qt starts a new fragment where the character format changes, so a marked "despre har" is
        // a fragment of its own with a background brush. The highlight was given as "despre HAR",
        // so this also shows that case is ignored.
        for (QTextBlock b = reader->textView()->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                marked = marked || (it.fragment().text() == "despre har" && it.fragment().charFormat().background().style() != Qt::NoBrush);
        QVERIFY(marked);

        // Started without waiting, since it stays open until an entry is chosen and the test has
        // to do the choosing.
        fireAndForget(reader->_contents(), "test");
        QPushButton *entry = nullptr;
        QTRY_VERIFY((entry = window.findChild<QPushButton *>("doc_toc_entry")));
        QVERIFY(!window.findChild<QPushButton *>("docs_goto")); // no page numbers in a DOCX
        // The contents have three rows, but the first has no heading and gets no entry. Index 1 is
        // therefore the row for page 3.
        QCOMPARE(window.findChildren<QPushButton *>("doc_toc_entry").size(), 2);
        QTest::mouseClick(window.findChildren<QPushButton *>("doc_toc_entry").at(1), Qt::LeftButton);
        QTRY_COMPARE(reader->page(), 3);
        // Jumping through the contents leaves the place the highlight belonged to, so it is
        // cleared, and the new page is stored for the next opening.
        QVERIFY(reader->highlight().isEmpty());
        QCOMPARE(KeyValueStore::instance().integer(DocReaderScreen::positionKey("x")).value_or(-1), qint64(3));
    }

    void aDocumentDraftOpensTheReaderAtItsPage()
    {
        signIn();
        m_docs["d"] = {{"ok", true}, {"doc", docJson("d", "pdf", 12)}, {"toc", QJsonArray{}}};
        lumora::waitFor(DraftStore::instance().load());
        DraftSource source;
        // For a document source, `book` holds the uid and `chapter` the page. There are no verses,
        // so both verse fields are 0.
        source.kind = "doc";
        source.book = "d";
        source.chapter = 5;
        source.vs = source.ve = 0;
        source.label = docSourceLabel("Doc d", "pdf", 5);
        Draft draft(source);
        draft.quote = "despre har";
        lumora::waitFor(DraftStore::instance().put(draft));
        QWidget window;
        window.resize(480, 800);
        auto *drafts = new DraftsScreen(&window);
        drafts->resize(window.size());
        window.show();
        QTRY_COMPARE(drafts->shownEntries().size(), 1);
        drafts->openPlace(0);
        DocReaderScreen *reader = nullptr;
        QTRY_VERIFY((reader = window.findChild<DocReaderScreen *>()));
        QTRY_VERIFY(reader->pageShown());
        // The page comes from the draft's source and the highlight from its quote.
        QCOMPARE(reader->page(), 5);
        QCOMPARE(reader->highlight(), QString("despre har"));
    }

    void oneCharacterSearchAsksNothing()
    {
        signIn();
        m_docs["d"] = {{"ok", true}, {"doc", docJson("d", "pdf", 12)}, {"toc", QJsonArray{}}};
        QWidget window;
        window.resize(480, 800);
        auto *reader = new DocReaderScreen("d", 1, QString(), &window);
        reader->resize(window.size());
        window.show();
        QTRY_VERIFY(reader->pageShown());
        fireAndForget(reader->_search(), "test");
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = window.findChild<QLineEdit *>("docs_search_hint")));
        const auto before = docsRequests().size();
        // The spaces do not count, which leaves one character, too short for a search.
        field->setText(" h ");
        emit field->returnPressed();
        // A search that starts hides its button at once; this one never started.
        QVERIFY(window.findChild<QPushButton *>("docs_search_go")->isVisible());
        QCOMPARE(docsRequests().size(), before);
        // Three letters are enough. The service answers any search with a single hit on page 3,
        // which is where the click has to lead.
        field->setText("har");
        emit field->returnPressed();
        QPushButton *hit = nullptr;
        QTRY_VERIFY((hit = window.findChild<QPushButton *>("doc_hit")));
        QTest::mouseClick(hit, Qt::LeftButton);
        QTRY_COMPARE(reader->page(), 3);
        // The searched word becomes the highlight on the page that opens.
        QCOMPARE(reader->highlight(), QString("har"));
    }
};

QTEST_MAIN(TestDocsScreen)
#include "tst_docs_screen.moc"
