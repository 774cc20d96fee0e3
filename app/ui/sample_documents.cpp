/*
 * Builds PDF and DOCX files in memory and returns their bytes. The PDF is drawn through Qt's PDF
 * writer. The DOCX is XML text packed by storedZip(), which relies on crc32() for the checksums
 * and on put16() and put32() for the number fields.
 */
#include "sample_documents.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <array>

namespace lumora::SampleDocuments {

namespace {

quint32 crc32(const QByteArray &data)
{
    // The table is filled on the first call and reused. Each entry is the result of pushing one
    // byte value through eight single-bit steps, so the loop below can handle a whole byte per
    // lookup.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ static_cast<quint8>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as zip requires: 0x0800 is written as 00 08.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    // Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// A zip archive with its members stored uncompressed.
QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>> &members)
{
    // Both buffers grow in one pass: out gets each member's header, name and data, while central
    // gathers the matching directory entries to be added at the end. Sizes are narrowed to 32 bits
    // and counts to 16, so this suits small archives.
    QByteArray out;
    QByteArray central;
    for (const auto &[name, data] : members) {
        // Taken before anything of this member is written, because the directory must point at the
        // start of its header. The first member is at 0; the second follows 30 header bytes plus
        // the first one's name and data.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // UTF-8 names
        put16(out, 0);      // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // The size is written twice, as packed and as unpacked, and the two are equal because
        // nothing is compressed.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint16(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    // Read before the directory is appended, as this is where the directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace

QByteArray pdf(const QStringList &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one unit is one point, so the positions and the font size below are
        // in points.
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        painter.setFont(font);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // The writer starts with a page already open, so a new one is needed only between
            // entries.
            if (i > 0)
                writer.newPage();
            // The baseline of the first line; the third line lands at 60 + 2 * 15 = 90. Long lines
            // are not wrapped.
            int y = 60;
            for (const QString &line : pages.at(i).split(QLatin1Char('\n'))) {
                painter.drawText(50, y, line);
                y += 15;
            }
        }
    }
    return bytes;
}

QByteArray docx(const QStringList &paragraphs)
{
    QByteArray body;
    for (const QString &p : paragraphs) {
        const bool heading = p.startsWith(QLatin1Char('#'));
        body += "<w:p>";
        if (heading)
            body += "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
        // Only the first "#" is dropped: "#Titlu" gives the heading "Titlu". Escaping keeps
        // characters such as "<" and "&" from breaking the XML, and the preserve attribute keeps
        // spaces at the ends.
        body += "<w:r><w:t xml:space=\"preserve\">" + (heading ? p.mid(1) : p).toHtmlEscaped().toUtf8()
                + "</w:t></w:r></w:p>";
    }
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        + body + "</w:body></w:document>";
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    return storedZip({{"[Content_Types].xml", types}, {"word/document.xml", document}});
}

} // namespace lumora::SampleDocuments
