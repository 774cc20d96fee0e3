#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumora {

// Small real documents for the screenshots, the end-to-end tests and the benchmarks.
namespace SampleDocuments {

// A PDF with a text layer: one page per entry, the entry's lines ("\n") drawn on it.
QByteArray pdf(const QStringList &pages);

// A DOCX: one paragraph per entry; an entry starting with "#" is a heading.
QByteArray docx(const QStringList &paragraphs);

} // namespace SampleDocuments

} // namespace lumora
