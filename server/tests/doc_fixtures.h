#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumora::server::testing {

struct PdfOptions {
    bool encrypted = false;
    size_t padding = 0;  // bytes of an unused stream, to reach a wanted file size
};

// A PDF whose pages carry the given lines of text (ASCII, Helvetica); an empty page list entry
// draws a line instead, so the page has no text layer.
std::string makePdf(const std::vector<std::vector<std::string>>& pages, PdfOptions o = {});

// A DOCX archive holding the given members (name, content).
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& members);

// A DOCX body of paragraphs; a paragraph given as "#Text" is a heading.
std::string makeDocx(const std::vector<std::string>& paragraphs);
std::string docxDocumentXml(const std::vector<std::string>& paragraphs);

}  // namespace lumora::server::testing
