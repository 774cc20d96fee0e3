/*
 * Uploads documents through the documents screen, reads and searches them in the reader, turns a
 * passage into a draft, and then tries to reach the same document as another user. The checks look
 * both at the service singletons and at the widgets, which are found by object name. The first
 * test leaves its PDF on the service and its uid in m_anaPdf, and the second test needs both, so
 * their order matters. Steps that open a dialog are started without waiting, and the dialog is
 * then looked for until it appears.
 */
#include "reference_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "platform/service_error.h"
#include "sample_documents.h"
#include "screens/doc_reader_screen.h"
#include "screens/docs_screen.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "services/draft_store.h"
#include "services/library_mode.h"
#include "widgets/elided_label.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace lumora;

namespace {

// Runs the task to its end and gives the outcome as text, so that QCOMPARE can show it: empty when
// nothing was thrown, the code of a DocsError, or "other: " with the message of another exception.
// A success and an unexpected failure can therefore never be taken for "not_found".
QString failureCode(QCoro::Task<> task)
{
    try {
        lumora::waitFor(std::move(task));
    } catch (const DocsError &e) {
        return e.code();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

// Lets a task with a result be passed to failureCode, which takes only tasks without one. The
// value is dropped, while an exception passes through the co_await to the caller.
template<typename T>
QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The cards share one object name, so the uid property tells them apart. The lookup is done afresh
// on each call and gives null when the document is not listed, which lets the test poll both for a
// card to appear and for it to vanish.
QWidget *cardOf(QWidget &window, const QString &uid)
{
    for (QWidget *card : window.findChildren<QWidget *>(QStringLiteral("doc_card")))
        if (card->property("uid").toString() == uid)
            return card;
    return nullptr;
}

} // namespace

// Documents end to end: uploads made here, read, searched and quoted through the real service.
class TestDocsE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QTemporaryDir m_first;
    QTemporaryDir m_second;
    QTemporaryDir m_files;
    // The uid of the first user's PDF, set by the first test and used by the second as a document
    // that belongs to someone else.
    QString m_anaPdf;

    // Switches the singletons to another data directory and registers a new account there instead
    // of logging in to an old one. The loads come after the reset and before the registration, so
    // the new user starts from the state of that directory.
    void useInstallation(const QTemporaryDir &dir, const QString &email)
    {
        Platform::configure({dir.path(), m_service.origin(), SecureBackend::Memory});
        Platform::resetForTests();
        lumora::waitFor(AuthService::instance().load());
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(AuthService::instance().registerAccount(email, QStringLiteral("parola bună 1"), QString()));
        QVERIFY(AuthService::instance().isSignedIn());
    }

    // Gives the path of the new file, or an empty string when it could not be opened or not all
    // bytes were written. The file is closed when f goes out of scope, so its contents are
    // complete before an upload reads it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        Localization::instance().load();
        const QString problem = m_service.start({QStringLiteral("JHN")});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void uploadReadSearchQuoteRenameDelete()
    {
        useInstallation(m_first, QStringLiteral("ana@example.org"));
        QWidget window;
        window.resize(480, 800);
        auto *screen = new DocsScreen(&window);
        screen->resize(window.size());
        window.show();
        // The mode is switched on only after the screen exists, and the list must have loaded
        // before the uploads begin.
        LibraryMode::docs().set(true);
        QTRY_VERIFY(DocsApi::instance().loaded());

        // One string makes one page, so the document has three pages. The word "covenant" stands
        // only on the second, which is why the search below must land on page 2.
        const QString pdf = writeFile(QStringLiteral("Curs de teologie.pdf"),
                                      SampleDocuments::pdf({QStringLiteral("In the beginning\nwas the Word."),
                                                            QStringLiteral("The new covenant\nof grace."),
                                                            QStringLiteral("Exile and return.")}));
        // Two entries begin with "#", each followed by a paragraph, which matches the two pages
        // expected of this document further down.
        const QString docx = writeFile(QStringLiteral("Note.docx"),
                                       SampleDocuments::docx({QStringLiteral("#Întâi"), QStringLiteral("Despre har și credință."),
                                                              QStringLiteral("#Doi"), QStringLiteral("Despre legământ.")}));
        // Uploaded one after the other, because the list puts the newest first: the DOCX must come
        // out as docs[0] and the PDF as docs[1].
        lumora::waitFor(screen->uploadFile(pdf));
        lumora::waitFor(screen->uploadFile(docx));
        QVERIFY2(!window.findChild<QDialog *>(QStringLiteral("docs_rejected")), "an upload was refused");

        const QList<UserDoc> docs = DocsApi::instance().docs();
        QCOMPARE(docs.size(), 2);
        const UserDoc note = docs[0];
        const UserDoc course = docs[1];
        m_anaPdf = course.uid;
        QCOMPARE(course.title, QStringLiteral("Curs de teologie"));
        QCOMPARE(course.pages, 3);
        QCOMPARE(note.kind, QStringLiteral("docx"));
        QCOMPARE(note.pages, 2);
        QCOMPARE(DocsApi::instance().used(), course.bytes + note.bytes);
        // Listed with their page counts.
        QTRY_VERIFY(cardOf(window, course.uid) && cardOf(window, note.uid));
        QVERIFY(cardOf(window, course.uid)->findChild<QLabel *>(QStringLiteral("doc_facts"))->text().contains(QStringLiteral("3 ")));
        QVERIFY(cardOf(window, note.uid)->findChild<QLabel *>(QStringLiteral("doc_facts"))->text().contains(QStringLiteral("2 ")));

        // Open the PDF at its first page.
        auto *reader = new DocReaderScreen(course.uid, 0, QString(), &window);
        reader->resize(window.size());
        reader->show();
        QTRY_VERIFY(reader->pageShown());
        QCOMPARE(reader->page(), 1);
        QVERIFY(reader->textView()->toPlainText().contains(QStringLiteral("beginning")));

        // Search a word and land on its page with the word marked.
        fireAndForget(reader->_search(), "test");
        QLineEdit *field = nullptr;
        // The search was started without waiting, because it needs input that the test itself has
        // to give. The field is looked up repeatedly until it is there.
        QTRY_VERIFY((field = window.findChild<QLineEdit *>(QStringLiteral("docs_search_hint"))));
        field->setText(QStringLiteral("covenant"));
        // Emitting the signal stands in for the Enter key and does not depend on which window has
        // the focus.
        emit field->returnPressed();
        QPushButton *hit = nullptr;
        QTRY_VERIFY((hit = window.findChild<QPushButton *>(QStringLiteral("doc_hit"))));
        QCOMPARE(hit->property("page").toInt(), 2);
        QTest::mouseClick(hit, Qt::LeftButton);
        QTRY_COMPARE(reader->page(), 2);
        // The page number and the page's text are waited for separately; the text view is read
        // only after pageShown says the text is there.
        QTRY_VERIFY(reader->pageShown());
        QCOMPARE(reader->highlight(), QStringLiteral("covenant"));
        QVERIFY(reader->textView()->toPlainText().contains(QStringLiteral("covenant")));

        // A passage becomes a draft labelled with the document and page.
        fireAndForget(reader->_toDraft(QStringLiteral("  The new covenant  ")), "test");
        QPushButton *save = nullptr;
        QTRY_VERIFY((save = window.findChild<QPushButton *>(QStringLiteral("draft_save"))));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(DraftStore::instance().all().size(), 1);
        const Draft draft = DraftStore::instance().all().constFirst();
        QCOMPARE(draft.source.kind, QStringLiteral("doc"));
        // For a document the source's fields are used in their own way: book holds the document's
        // uid and chapter holds the page number.
        QCOMPARE(draft.source.book, course.uid);
        QCOMPARE(draft.source.chapter, 2);
        QCOMPARE(draft.source.label, QStringLiteral("Curs de teologie, p. 2"));
        // The passage was handed over with two spaces on either side, and the draft must hold it
        // trimmed.
        QCOMPARE(draft.quote, QStringLiteral("The new covenant"));
        reader->deleteLater();

        // Rename, then delete the DOCX; the list follows.
        lumora::waitFor(DocsApi::instance().rename(note, QStringLiteral("Notițe")));
        QTRY_COMPARE(cardOf(window, note.uid)->findChild<ElidedLabel *>(QStringLiteral("doc_title"))->text(), QStringLiteral("Notițe"));
        // The entry is taken from the list again, because note is a copy from before the rename.
        // The DOCX is still the first one there.
        lumora::waitFor(DocsApi::instance().remove(DocsApi::instance().docs().constFirst()));
        QTRY_VERIFY(!cardOf(window, note.uid));
        QCOMPARE(DocsApi::instance().used(), course.bytes);
        // A deleted document answers with the same code that a document of another user gives in
        // the next test.
        QCOMPARE(failureCode(discard(DocsApi::instance().toc(note.uid))), QStringLiteral("not_found"));
        // The mode is shared static state, so it is switched off again before the next test runs.
        LibraryMode::docs().set(false);
    }

    // Reading, searching, renaming and removing with a foreign uid must fail with "not_found", the
    // code for a document that does not exist, so the answer does not reveal that the uid is in
    // use.
    void anotherUserNeverSeesTheDocument()
    {
        QVERIFY(!m_anaPdf.isEmpty());
        useInstallation(m_second, QStringLiteral("bob@example.org"));
        DocsApi &api = DocsApi::instance();
        lumora::waitFor(api.refresh());
        QVERIFY(api.docs().isEmpty());
        QCOMPARE(api.used(), qint64(0));
        QCOMPARE(failureCode(discard(api.toc(m_anaPdf))), QStringLiteral("not_found"));
        QCOMPARE(failureCode(discard(api.page(m_anaPdf, 1))), QStringLiteral("not_found"));
        QCOMPARE(failureCode(discard(api.search(m_anaPdf, QStringLiteral("covenant")))), QStringLiteral("not_found"));
        // rename and remove take a whole UserDoc, so one is made with nothing but the foreign uid
        // filled in.
        UserDoc theirs;
        theirs.uid = m_anaPdf;
        QCOMPARE(failureCode(api.rename(theirs, QStringLiteral("mine"))), QStringLiteral("not_found"));
        QCOMPARE(failureCode(api.remove(theirs)), QStringLiteral("not_found"));
        // The reader opened on the id shows the failure, not the document.
        QWidget window;
        auto *reader = new DocReaderScreen(m_anaPdf, 1, QString(), &window);
        window.show();
        QTRY_VERIFY(reader->error().has_value());
        QCOMPARE(*reader->error(), QStringLiteral("docs_err_not_found"));
        QVERIFY(!reader->doc());
    }
};

QTEST_MAIN(TestDocsE2e)
#include "tst_docs_e2e.moc"
