/*
 * Builds small PDF, ZIP and DOCX files as byte strings, so that tests need no sample files. The
 * PDF is put together by hand: its numbered objects are collected first, then written one after
 * another while their byte offsets are noted for the table at the end. A DOCX is generated XML
 * packed by the same function that makes plain ZIP archives, which goes through a temporary file,
 * reads it back and removes it. No state is kept between calls.
 */
#include "doc_fixtures.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumora::server::testing {

namespace {

// A bare parenthesis or backslash could end or change a PDF string, so a(b) is written as
// (a\(b\)).
std::string pdfString(const std::string& s)
{
    std::string out = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// Length counts the data alone, without the line break before endstream.
std::string stream(const std::string& dict, const std::string& data)
{
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace

// Objects refer to each other by numbers worked out in advance, so the order of the pushes is
// fixed: 1 catalog, 2 page tree, 3 font, then a page and its content in turn. Page i is object 4 +
// 2i and its content 5 + 2i, so two pages are objects 4 and 6. The optional objects go last and
// shift none of these.
std::string makePdf(const std::vector<std::vector<std::string>>& pages, PdfOptions o)
{
    std::vector<std::string> objs;  // object i + 1
    const size_t n = pages.size();
    std::string kids;
    for (size_t i = 0; i < n; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < n; ++i) {
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                       "<< /F1 3 0 R >> >> /Contents " +
                       std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content;
        if (pages[i].empty()) {
            content = "72 72 m 500 700 l S";
        } else {
            // Each BT block starts again from the page origin, so Td gives an absolute place and
            // line i sits at 740 - 14i. Nothing flows on to a new page: a 54th line would be at
            // -2, below the page's edge.
            int y = 740;
            for (const auto& line : pages[i]) {
                content += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td " + pdfString(line) +
                           " Tj ET\n";
                y -= 14;
            }
        }
        objs.push_back(stream("", content));
    }
    if (o.padding > 0) {
        // The fixed seed gives the same bytes on each run. The finished file is larger than the
        // padding by the size of everything else.
        std::mt19937 rng(7);
        std::string junk(o.padding, '\0');
        for (auto& c : junk)
            c = static_cast<char>('a' + rng() % 26);
        objs.push_back(stream("", junk));
    }
    std::string encryptRef;
    if (o.encrypted) {
        objs.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, 'a') + "> /U <" +
                       std::string(64, 'b') + "> /P -44 >>");
        // The size is the number of the object just pushed, so this must follow the push. The
        // trailer entry is what marks the file as encrypted; the page text itself stays plain.
        encryptRef = " /Encrypt " + std::to_string(objs.size()) +
                     " 0 R /ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]";
    }
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        // Taken before the object is appended, so that it points at the first digit of the
        // object's number.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Entries of the table have a fixed width of 20 bytes, ten of them for the offset, so that
        // a reader can find one by its number. The space before the line break is part of that
        // width.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R" + encryptRef +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& members)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumora-fixture-" + std::to_string(std::random_device{}()) + ".zip");
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw std::runtime_error("cannot make a zip");
    for (const auto& [name, content] : members) {
        // The last argument leaves ownership with the caller. libzip reads the data during
        // zip_close, so the members must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add to a zip");
    }
    if (zip_close(za) < 0)
        throw std::runtime_error("cannot write a zip");
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    return ss.str();
}

std::string docxDocumentXml(const std::vector<std::string>& paragraphs)
{
    std::string body;
    for (const auto& p : paragraphs) {
        // The leading # is cut off and turned into the Heading1 style. Text goes into the XML
        // unescaped, so a paragraph must not contain & or <.
        const bool heading = !p.empty() && p[0] == '#';
        body += "<w:p>";
        if (heading)
            body += "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
        body += "<w:r><w:t xml:space=\"preserve\">" + (heading ? p.substr(1) : p) + "</w:t></w:r></w:p>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>" + body + "</w:body></w:document>";
}

std::string makeDocx(const std::vector<std::string>& paragraphs)
{
    return makeZip({{"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                     "package/2006/content-types\"/>"},
                    {"word/document.xml", docxDocumentXml(paragraphs)}});
}

}  // namespace lumora::server::testing
