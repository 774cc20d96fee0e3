// docs.php: uploads judged by content, nothing kept from a refusal, each user's own documents.
#include "doc_fixtures.h"
#include "docs.h"
#include "service_harness.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

using namespace lumora::server;
using namespace lumora::server::testing;
namespace fs = std::filesystem;

namespace {

// A missing folder counts as empty, because directory_iterator would throw on it. Whatever lies
// directly in the folder is counted, so a leftover temporary file would show up too.
int fileCount(const fs::path& dir)
{
    if (!fs::exists(dir))
        return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

std::vector<std::string> lines(const std::string& word, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back("Line " + std::to_string(i) + " speaks of " + word + " and grace.");
    return out;
}

}  // namespace

// GoogleTest makes a new fixture object for each test, so each starts its own service with one
// registered user. The tests rely on this when they expect exact counts of rows and files.
class DocsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        svc = std::make_unique<LiveService>();
        ana = signUp("ana@example.ro");
    }

    // Uses EXPECT because a fatal assertion cannot return from a function with a result. After a
    // failed registration the token is empty or missing, and the calls that follow fail in turn.
    std::string signUp(const std::string& email)
    {
        auto a = svc->post(LiveService::api("auth.php?action=register"),
                           json{{"email", email}, {"password", "parola-buna"}}.dump());
        EXPECT_EQ(a.status, 200) << a.body.dump();
        return a.body.value("token", std::string());
    }

    // Sends the file under a neutral content type, so the request itself gives no hint of the
    // format beyond the file name. Without a response the result is a default Answer, which the
    // callers' status checks then report.
    Answer upload(const std::string& name, const std::string& bytes, const std::string& token)
    {
        auto cli = svc->client();
        httplib::Headers h{{"Authorization", "Bearer " + token}};
        httplib::MultipartFormDataItems items{{"file", bytes, name, "application/octet-stream"}};
        auto res = cli.Post(LiveService::api("docs.php"), h, items);
        if (!res)
            return {};
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    Answer act(const json& body, const std::string& token)
    {
        return svc->post(LiveService::api("docs.php"), body.dump(), token);
    }

    Answer get(const std::string& query, const std::string& token)
    {
        return svc->get(LiveService::api("docs.php") + query, token);
    }

    // Reads through the service's own connection, so it sees what the service has stored without
    // asking the API. A table name cannot be a bound parameter and is joined into the SQL; callers
    // pass fixed names.
    int rows(const std::string& table)
    {
        Stmt q(svc->service().db.conn(), "SELECT count(*) FROM " + table);
        q.step();
        return q.integer(0);
    }

    fs::path folder() { return docsFolder(svc->service()); }

    std::unique_ptr<LiveService> svc;
    std::string ana;
};

// Follows two documents from upload through list, contents, pages and search. The PDF has three
// pages by construction, while the DOCX gets its pages from its headings: the text before the
// first heading is page 1 and the two headings open pages 2 and 3.
TEST_F(DocsTest, PdfAndDocxAreImportedListedPagedAndSearched)
{
    auto pdf = upload("Curs de teologie.PDF",
                      makePdf({lines("creation", 3), lines("covenant", 2), lines("exile", 4)}), ana);
    ASSERT_EQ(pdf.status, 200) << pdf.body.dump();
    const json doc = pdf.body["doc"];
    EXPECT_EQ(doc["title"], "Curs de teologie");
    EXPECT_EQ(doc["kind"], "pdf");
    EXPECT_EQ(doc["pages"], 3);
    EXPECT_EQ(doc["status"], "ok");
    // Nothing else is stored yet, so the space used must equal the size of this one document.
    EXPECT_EQ(pdf.body["used"], doc["bytes"]);
    const std::string uid = doc["uid"];
    // Stored under the service's own name, never the uploaded one.
    ASSERT_EQ(fileCount(folder()), 1);
    // Dereferencing the iterator relies on the fatal check above that the folder holds exactly one
    // entry.
    EXPECT_EQ(fs::directory_iterator(folder())->path().filename().string(), uid);

    auto docx = upload("notes.docx",
                       makeDocx({"Cuvânt înainte.", "#Întâi", "Despre har și credință.",
                                 "Alt paragraf.", "#Doi", "Despre legământ."}),
                       ana);
    ASSERT_EQ(docx.status, 200) << docx.body.dump();
    EXPECT_EQ(docx.body["doc"]["kind"], "docx");
    EXPECT_EQ(docx.body["doc"]["pages"], 3);
    const std::string docxUid = docx.body["doc"]["uid"];

    auto listed = get("", ana);
    ASSERT_EQ(listed.body["docs"].size(), 2u);
    EXPECT_EQ(listed.body["docs"][0]["uid"], docxUid);  // newest first
    EXPECT_EQ(listed.body["quota"], kDocQuotaBytes);
    EXPECT_EQ(listed.body["used"],
              doc["bytes"].get<int64_t>() + docx.body["doc"]["bytes"].get<int64_t>());

    auto toc = get("?uid=" + docxUid, ana);
    ASSERT_EQ(toc.body["toc"].size(), 3u);
    // The opening text has no heading, and its entry says so with null where one might expect it
    // to be left out.
    EXPECT_TRUE(toc.body["toc"][0]["heading"].is_null());
    EXPECT_EQ(toc.body["toc"][1], json({{"page", 2}, {"heading", "Întâi"}}));
    EXPECT_EQ(toc.body["toc"][2]["heading"], "Doi");

    auto pages = get("?uid=" + docxUid + "&from=2&to=3", ana);
    ASSERT_EQ(pages.body["pages"].size(), 2u);
    // The heading is given in the contents and not repeated in the page text; paragraphs are
    // joined by an empty line.
    EXPECT_EQ(pages.body["pages"][0]["text"], "Despre har și credință.\n\nAlt paragraf.");

    // The range may run past the end: asking for pages 1 to 10 of a three-page document gives the
    // three that exist.
    auto pdfPages = get("?uid=" + uid + "&from=1&to=10", ana);
    ASSERT_EQ(pdfPages.body["pages"].size(), 3u);
    EXPECT_NE(pdfPages.body["pages"][1]["text"].get<std::string>().find("covenant"),
              std::string::npos);

    // The capital letter checks that case is ignored, and the word stands on the second page
    // alone, so there is exactly one hit.
    auto hits = get("?uid=" + uid + "&q=Covenant", ana);
    ASSERT_EQ(hits.body["hits"].size(), 1u);
    EXPECT_EQ(hits.body["hits"][0]["page"], 2);
    EXPECT_NE(hits.body["hits"][0]["snippet"].get<std::string>().find("covenant"),
              std::string::npos);
    // Diacritics are folded; FTS syntax in a query is only text.
    EXPECT_EQ(get("?uid=" + docxUid + "&q=credinta", ana).body["hits"][0]["page"], 2);
    // The query decodes to "grace" OR NEAR( with its bracket left open. Taken as FTS syntax it
    // would be an error, so a 200 shows that it was treated as words.
    auto syntax = get("?uid=" + uid + "&q=%22grace%22%20OR%20NEAR(", ana);
    EXPECT_EQ(syntax.status, 200) << syntax.body.dump();
    // Without a uid the search covers all the caller's documents.
    auto across = get("?q=grace", ana);
    // The three hits are the PDF's three pages; the Romanian DOCX does not contain the word.
    ASSERT_EQ(across.body["hits"].size(), 3u);
    EXPECT_EQ(across.body["hits"][0]["uid"], uid);
}

TEST_F(DocsTest, RenameAndDeleteFreeTheQuotaAndTheFile)
{
    auto up = upload("a.pdf", makePdf({lines("light", 2)}), ana);
    const std::string uid = up.body["doc"]["uid"];

    auto renamed = act({{"action", "rename"}, {"uid", uid}, {"title", "  Lumina  "}}, ana);
    // The spaces around the new title are trimmed before it is stored.
    EXPECT_EQ(renamed.body["doc"]["title"], "Lumina");

    auto gone = act({{"action", "delete"}, {"uid", uid}}, ana);
    // A delete has to clear five things, checked in turn: the quota, the document itself, its
    // file, its page rows and its search hits.
    EXPECT_EQ(gone.body["used"], 0);
    EXPECT_EQ(get("?uid=" + uid, ana).status, 404);
    EXPECT_EQ(fileCount(folder()), 0);
    EXPECT_EQ(rows("doc_pages"), 0);
    EXPECT_EQ(get("?q=light", ana).body["hits"].size(), 0u);

    // A report needs no stored document: it is accepted after the only one has been deleted, and
    // it leaves a row of its own.
    EXPECT_EQ(act({{"action", "report"}, {"filename", "old.doc"}, {"bytes", 12}, {"reason", "old_doc"}}, ana).status, 200);
    EXPECT_EQ(rows("doc_reports"), 1);
}

// Bob tries each way of reaching ana's document with its real uid. The answer is 404 and not 403,
// so it does not tell him that the uid exists.
TEST_F(DocsTest, AnotherUserNeitherSeesNorTouchesADocument)
{
    auto up = upload("a.pdf", makePdf({lines("secret", 2)}), ana);
    const std::string uid = up.body["doc"]["uid"];
    const std::string bob = signUp("bob@example.ro");

    EXPECT_EQ(get("", bob).body["docs"].size(), 0u);
    EXPECT_EQ(get("", bob).body["used"], 0);
    EXPECT_EQ(get("?q=secret", bob).body["hits"].size(), 0u);
    for (const std::string& q : {"?uid=" + uid, "?uid=" + uid + "&from=1&to=10", "?uid=" + uid + "&q=secret"}) {
        SCOPED_TRACE(q);
        auto a = get(q, bob);
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.body["error"], "not_found");
    }
    EXPECT_EQ(act({{"action", "rename"}, {"uid", uid}, {"title", "mine"}}, bob).status, 404);
    EXPECT_EQ(act({{"action", "delete"}, {"uid", uid}}, bob).status, 404);
    // An empty token and an unknown one both give 401, which keeps "not signed in" apart from "not
    // yours".
    EXPECT_EQ(get("", "").status, 401);
    EXPECT_EQ(upload("x.pdf", makePdf({lines("x", 1)}), "forged").status, 401);

    // Looks again as the owner, since a 404 alone would not show that bob's rename and delete had
    // no effect.
    auto still = get("?uid=" + uid, ana);
    EXPECT_EQ(still.body["doc"]["title"], "a");
    EXPECT_EQ(fileCount(folder()), 1);
}

struct BadUpload {
    const char* name;
    std::string filename;
    // A function and not the bytes themselves, so the large files are built when their test runs
    // and not while the cases are being registered.
    std::function<std::string()> bytes;
    int status;
    const char* error;
};

// GoogleTest finds this by its name when it prints a parameter; otherwise it would print the raw
// bytes of the struct.
void PrintTo(const BadUpload& b, std::ostream* os)
{
    *os << b.name;
}

class DocsRefusalTest : public DocsTest, public ::testing::WithParamInterface<BadUpload> {};

// Checks the refusal first, then each place an upload could leave traces: both tables, the folder
// and the quota. A file written before its content was judged must therefore be gone by the time
// the answer arrives.
TEST_P(DocsRefusalTest, KeepsNothing)
{
    const auto& c = GetParam();
    auto a = upload(c.filename, c.bytes(), ana);
    EXPECT_EQ(a.status, c.status) << a.body.dump();
    EXPECT_EQ(a.body["ok"], false);
    EXPECT_EQ(a.body["error"], c.error);
    EXPECT_EQ(rows("docs"), 0);
    EXPECT_EQ(rows("doc_pages"), 0);
    EXPECT_EQ(fileCount(folder()), 0);
    EXPECT_EQ(get("", ana).body["used"], 0);
}

// The rows separate kinds of refusal: 415 when the content is neither format whatever the name
// says, 422 when the format is known but the file cannot be used, 413 for size and 400 for the
// title. The lambda at the end supplies the test names, which GoogleTest requires to be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Docs, DocsRefusalTest,
    ::testing::Values(
        BadUpload{"TextNamedPdf", "notes.pdf", [] { return std::string("just some words\n"); }, 415, "type"},
        BadUpload{"ImageNamedDocx", "notes.docx",
                  [] { return std::string("GIF89a") + std::string(100, 'x'); }, 415, "type"},
        BadUpload{"ZipWithoutDocument", "a.docx", [] { return makeZip({{"a.txt", "hello"}}); }, 415, "type"},
        BadUpload{"TruncatedPdf", "a.pdf",
                  [] {
                      // The cut removes the offset table and the trailer, which stand at the end,
                      // while the header that marks the file as a PDF remains.
                      auto pdf = makePdf({lines("cut", 20), lines("cut", 20)});
                      return pdf.substr(0, pdf.size() / 2);
                  },
                  422, "damaged"},
        BadUpload{"EncryptedPdf", "a.pdf", [] { return makePdf({lines("hidden", 2)}, {true, 0}); }, 422, "encrypted"},
        BadUpload{"ZipBomb", "a.docx",
                  [] {
                      // One repeated letter packs into a small archive, so the upload passes the
                      // size limit and the part exceeds its own limit only when unpacked.
                      return makeZip({{"word/document.xml",
                                       docxDocumentXml({std::string(kDocxPartLimit + 1024, 'a')})}});
                  },
                  422, "unpacked_too_big"},
        BadUpload{"ExternalEntity", "a.docx",
                  [] {
                      // The DOCTYPE declares an entity that points to a local file. The expected
                      // answer is a refusal, so no text from outside the archive can end up in a
                      // page.
                      return makeZip({{"word/document.xml",
                                       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM "
                                       "\"file:///etc/passwd\">]><w:document xmlns:w=\"w\"><w:body>"
                                       "<w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>"}});
                  },
                  422, "damaged"},
        BadUpload{"TooBig", "a.pdf", [] { return makePdf({lines("big", 1)}, {false, kDocMaxBytes}); }, 413, "too_big"},
        BadUpload{"LongTitle", std::string(1000, 't') + ".pdf", [] { return makePdf({lines("t", 1)}); }, 400, "bad_title"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two empty page entries give pages with a drawn line and no text. Such a file is sound, so it is
// accepted with a status of its own and not refused as damaged.
TEST_F(DocsTest, PdfWithoutTextIsKeptAndSaysSo)
{
    auto a = upload("scan.pdf", makePdf(std::vector<std::vector<std::string>>(2)), ana);
    ASSERT_EQ(a.status, 200) << a.body.dump();
    EXPECT_EQ(a.body["doc"]["status"], "no_text");
    EXPECT_EQ(a.body["doc"]["pages"], 2);
}

TEST_F(DocsTest, TitlesWithControlCharactersOrTooLongAreRefused)
{
    auto up = upload("a.pdf", makePdf({lines("x", 1)}), ana);
    const std::string uid = up.body["doc"]["uid"];
    // dump escapes control characters, so these bodies are valid JSON and it is the title check
    // that must refuse them.
    const auto rename = [&](const std::string& title) {
        return json{{"action", "rename"}, {"uid", uid}, {"title", title}}.dump();
    };
    const std::pair<std::string, const char*> cases[] = {
        {rename("bell\x07"), "bad_title"},
        {rename("tab\there"), "bad_title"},
        {rename("line\nbreak"), "bad_title"},
        {rename(std::string(1000, 'x')), "bad_title"},
        {rename("   "), "bad_title"},
        // Bytes that are not UTF-8 cannot pass the JSON writer, so this body is written out;
        // the JSON reader already refuses it.
        {R"({"action": "rename", "uid": ")" + uid + "\", \"title\": \"bad \xff utf8\"}", "bad_json"},
    };
    for (const auto& [body, error] : cases) {
        // The trace is cut to 80 characters so that the 1000-character title does not flood the
        // output.
        SCOPED_TRACE(body.substr(0, 80));
        auto a = svc->post(LiveService::api("docs.php"), body, ana);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body["error"], error);
    }
    // With 200 characters accepted here and 1000 refused above, the test fixes the limit only to
    // that range.
    EXPECT_EQ(act({{"action", "rename"}, {"uid", uid}, {"title", std::string(200, 'y')}}, ana).status, 200);
    EXPECT_EQ(act({{"action", "rename"}, {"uid", uid}, {"title", "a"}}, ana).status, 200);
    EXPECT_EQ(get("?uid=" + uid, ana).body["doc"]["title"], "a");
}

// Five files of 9 MiB make a little over 45 MiB and fit; a sixth would bring the total above 54
// MiB and is refused. The uploads have the same bytes, so equal content is still counted each
// time.
TEST_F(DocsTest, QuotaRefusesTheUploadThatWouldPassIt)
{
    const auto nine = makePdf({lines("full", 1)}, {false, 9 * 1024 * 1024});
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(upload("f" + std::to_string(i) + ".pdf", nine, ana).status, 200);
    const auto usedBefore = get("", ana).body["used"].get<int64_t>();
    auto a = upload("last.pdf", nine, ana);
    EXPECT_EQ(a.status, 413);
    // A single file that is too large also gives 413, so the error word is what shows that the
    // quota was the reason.
    EXPECT_EQ(a.body["error"], "quota");
    EXPECT_EQ(get("", ana).body["used"], usedBefore);
    EXPECT_EQ(fileCount(folder()), 5);
    EXPECT_EQ(rows("docs"), 5);
}

// Speaks HTTP over a raw socket, because a normal client would send the whole body. The headers
// promise the full length, half of it is sent, and then the sending side is closed.
TEST_F(DocsTest, AnUploadCutOffHalfWayKeepsNothing)
{
    // The padding makes the file far larger than the form headers around it, so the cut at half
    // falls inside the file's own bytes.
    const auto pdf = makePdf({lines("half", 10)}, {false, 200000});
    const std::string boundary = "lumoraBoundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"h.pdf\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" + pdf + "\r\n--" +
                             boundary + "--\r\n";
    // Content-Length must give the uncut size: it is how the service can tell that the body ended
    // early.
    const std::string head = "POST /Lumora/api/docs.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Authorization: Bearer " + ana +
                             "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(svc->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string sent = head + body.substr(0, body.size() / 2);
    // The socket blocks, so one send is expected to take the whole piece; a short count would move
    // the cut and is treated as fatal.
    ASSERT_EQ(::send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ::shutdown(fd, SHUT_WR);
    char buf[256];
    // Reads until the service closes the connection or an error occurs, so the checks below do not
    // run while the request is still being handled. The shutdown has to come first, or the service
    // would wait for the rest of the body while the test waits for it.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
    EXPECT_EQ(rows("docs"), 0);
    EXPECT_EQ(fileCount(folder()), 0);
    // This also shows that the service still answers ordinary requests after the broken one.
    EXPECT_EQ(get("", ana).body["used"], 0);
}
