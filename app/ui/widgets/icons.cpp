/*
 * Turns icon names into outlines, pixmaps and icons by drawing glyphs from one embedded font. A
 * name is looked up in a table of code points, the code point is mapped to a glyph of the font at
 * the wanted size, and the glyph is either returned as a path or painted into a square pixmap. The
 * font bytes, the opened font sizes and the painted pixmaps are all cached; the font is loaded
 * when a size is first needed, so callers need not call load beforehand. An unknown name gives an
 * empty path or a transparent pixmap, not an error.
 */
#include "icons.h"

#include <QDebug>
#include <QFile>
#include <QGlyphRun>
#include <QRawFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QResource>

#include <optional>

namespace lumora {

namespace {

// Code points of the icons the app uses (Material Icons).
const QHash<QString, char32_t> &codePoints()
{
    // Built on the first call and kept for the life of the program. Names must match exactly, and
    // a new icon needs an entry here before it can be drawn.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("search"), 0xe8b6},
        {QStringLiteral("menu_book"), 0xea19},
        {QStringLiteral("auto_stories"), 0xe666},
        {QStringLiteral("book"), 0xe865},
        {QStringLiteral("collections_bookmark"), 0xe431},
        {QStringLiteral("library_books"), 0xe02f},
        {QStringLiteral("edit_note"), 0xe745},
        {QStringLiteral("description"), 0xe873},
        {QStringLiteral("timeline"), 0xe922},
        {QStringLiteral("alt_route"), 0xf184},
        {QStringLiteral("folder"), 0xe2c7},
        {QStringLiteral("folder_open"), 0xe2c8},
        {QStringLiteral("arrow_drop_down"), 0xe5c5},
        {QStringLiteral("check"), 0xe5ca},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("expand_more"), 0xe5cf},
        {QStringLiteral("chevron_right"), 0xe5cc},
        {QStringLiteral("cloud_off"), 0xe2c1},
        {QStringLiteral("cloud_done"), 0xe2bf},
        {QStringLiteral("cloud_queue"), 0xe2c2},
        {QStringLiteral("wifi_off"), 0xe648},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("hourglass_empty"), 0xe88b},
        {QStringLiteral("keyboard"), 0xe312},
        {QStringLiteral("refresh"), 0xe5d5},
        {QStringLiteral("format_list_numbered"), 0xe242},
        {QStringLiteral("history"), 0xe889},
        {QStringLiteral("bookmark"), 0xe866},
        {QStringLiteral("bookmark_border"), 0xe867},
        {QStringLiteral("text_fields"), 0xe262},
        {QStringLiteral("settings"), 0xe8b8},
        {QStringLiteral("account_circle"), 0xe853},
        {QStringLiteral("edit"), 0xe3c9},
        {QStringLiteral("share"), 0xe80d},
        {QStringLiteral("content_copy"), 0xe14d},
        {QStringLiteral("format_quote"), 0xe244},
        {QStringLiteral("email"), 0xe0be},
        {QStringLiteral("hub"), 0xe9f4},
        {QStringLiteral("admin_panel_settings"), 0xef3d},
        {QStringLiteral("system_update"), 0xe62a},
        {QStringLiteral("update"), 0xe923},
        {QStringLiteral("construction"), 0xea3c},
        {QStringLiteral("arrow_back"), 0xe5c4},
        {QStringLiteral("add"), 0xe145},
        {QStringLiteral("delete"), 0xe872},
        {QStringLiteral("more_vert"), 0xe5d4},
        {QStringLiteral("sync"), 0xe627},
        {QStringLiteral("logout"), 0xe9ba},
        {QStringLiteral("login"), 0xea77},
        {QStringLiteral("visibility"), 0xe8f4},
        {QStringLiteral("visibility_off"), 0xe8f5},
        {QStringLiteral("link"), 0xe157},
        {QStringLiteral("palette"), 0xe40a},
        {QStringLiteral("sticky_note_2"), 0xf1fc},
        {QStringLiteral("account_tree"), 0xe97a},
        {QStringLiteral("lightbulb"), 0xe0f0},
        {QStringLiteral("unfold_less"), 0xe5d6},
        {QStringLiteral("filter_list"), 0xe152},
        {QStringLiteral("schedule"), 0xe8b5},
        {QStringLiteral("info"), 0xe88e},
        {QStringLiteral("search_off"), 0xea76},
        {QStringLiteral("unfold_more"), 0xe5d7},
        {QStringLiteral("chevron_left"), 0xe5cb},
        {QStringLiteral("expand_less"), 0xe5ce},
        {QStringLiteral("push_pin"), 0xf10d},
        {QStringLiteral("history_edu"), 0xea3e},
        {QStringLiteral("star"), 0xe838},
        {QStringLiteral("check_circle"), 0xe86c},
        {QStringLiteral("check_circle_outline"), 0xe92d},
        {QStringLiteral("checklist"), 0xe6b1},
        {QStringLiteral("warning"), 0xe002},
        {QStringLiteral("undo"), 0xe166},
        {QStringLiteral("open_in_new"), 0xe89e},
        {QStringLiteral("emoji_events"), 0xea23},
        {QStringLiteral("check_box"), 0xe834},
        {QStringLiteral("check_box_outline_blank"), 0xe835},
        {QStringLiteral("comment"), 0xe0b9},
        {QStringLiteral("label"), 0xe892},
        {QStringLiteral("format_color_reset"), 0xe23c},
        {QStringLiteral("subdirectory_arrow_right"), 0xe5da},
        {QStringLiteral("bookmark_add"), 0xe598},
        {QStringLiteral("note_add"), 0xe89c},
        {QStringLiteral("sync_alt"), 0xea18},
        {QStringLiteral("playlist_add"), 0xe03b},
        {QStringLiteral("science"), 0xea4b},
        {QStringLiteral("play_arrow"), 0xe037},
        {QStringLiteral("restore"), 0xe8b3},
        {QStringLiteral("public"), 0xe80b},
        {QStringLiteral("smartphone"), 0xe32c},
        {QStringLiteral("file_download"), 0xe2c4},
        {QStringLiteral("save"), 0xe161},
        {QStringLiteral("star_border"), 0xe83a},
        {QStringLiteral("arrow_upward"), 0xe5d8},
        {QStringLiteral("arrow_downward"), 0xe5db},
        {QStringLiteral("cancel"), 0xe5c9},
        {QStringLiteral("picture_as_pdf"), 0xe415},
        {QStringLiteral("lock"), 0xe897},
        {QStringLiteral("upload_file"), 0xe9fc},
        {QStringLiteral("arrow_forward"), 0xe5c8},
        {QStringLiteral("toc"), 0xe8de},
        {QStringLiteral("zoom_out_map"), 0xe56b},
        {QStringLiteral("link_off"), 0xe16f},
        {QStringLiteral("bubble_chart"), 0xe6dd},
        {QStringLiteral("drag_indicator"), 0xe945},
        {QStringLiteral("library_add"), 0xe02e},
        {QStringLiteral("density_small"), 0xeba8},
        {QStringLiteral("density_medium"), 0xeb9e},
        {QStringLiteral("density_large"), 0xeba9},
    };
    return table;
}

// The font file's bytes, shared by load and rawFont. Empty means not loaded yet, or that loading
// failed.
QByteArray &fontData()
{
    static QByteArray data;
    return data;
}

// Gives nothing when the name is missing from the table, which is logged, or when the font has no
// glyph for its code point, which is not.
std::optional<quint32> glyphIndex(const QRawFont &font, const QString &name)
{
    const auto it = codePoints().constFind(name);
    if (it == codePoints().cend()) {
        qDebug().noquote() << "[Icons] unknown icon" << name;
        return std::nullopt;
    }
    const char32_t cp = *it;
    const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
    // Glyph 0 is the font's own placeholder for missing characters; refusing it keeps an empty box
    // from showing as an icon.
    if (indexes.isEmpty() || indexes.first() == 0)
        return std::nullopt;
    return indexes.first();
}

// Keeps one opened font per pixel size. The reference points into the hash, so use it before
// asking for another size: an insertion may move the entries.
const QRawFont &rawFont(int pixelSize)
{
    static QHash<int, QRawFont> fonts;
    if (const auto it = fonts.constFind(pixelSize); it != fonts.cend())
        return *it;
    // Must come before the first QRawFont is made from the bytes. If nothing could be loaded, that
    // font is invalid and yields no glyphs, so callers draw nothing.
    Icons::load();
    if (fonts.isEmpty())
        return *fonts.insert(pixelSize, QRawFont(fontData(), pixelSize, QFont::PreferNoHinting));
    // Another size of a font already open shares its face: no second parse of the file.
    QRawFont resized = fonts.cbegin().value();
    // This changes a copy, which detaches from the cached font, so the entry for the other size
    // keeps its own.
    resized.setPixelSize(pixelSize);
    return *fonts.insert(pixelSize, resized);
}

} // namespace

void Icons::load()
{
    // Once the bytes are there, further calls return here; after a failure the next call tries
    // again.
    if (!fontData().isEmpty())
        return;
    const QString name = QStringLiteral(":/fonts/MaterialIcons-Regular.ttf");
    // Stored uncompressed, the font is used where it lies in the program's image: no copy,
    // and only the pages the glyphs need are ever read.
    const QResource resource(name);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        // fromRawData neither copies nor owns the bytes, so they must stay in place as long as the
        // array or a font made from it is in use.
        fontData() = QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                             qsizetype(resource.size()));
        return;
    }
    // A compressed resource cannot be used in place; reading it through QFile unpacks it into
    // memory of its own.
    QFile file(name);
    // The order matters: readAll runs only if the file opened, and an empty result counts as a
    // failure too.
    if (!file.open(QIODevice::ReadOnly) || (fontData() = file.readAll()).isEmpty())
        qDebug().noquote() << "[Icons] the icon font could not be loaded";
}

QPainterPath Icons::path(const QString &name, int pixelSize)
{
    const QRawFont &font = rawFont(pixelSize);
    const std::optional<quint32> index = glyphIndex(font, name);
    return index ? font.pathForGlyph(*index) : QPainterPath();
}

QPixmap Icons::pixmap(const QString &name, int size, const QColor &color, qreal dpr)
{
    // Zero or less, the default, stands for the application's pixel ratio, or 1 when there is no
    // GUI application yet.
    if (dpr <= 0)
        dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The key names everything that affects the pixels, opacity included. Opaque black "search" at
    // 24 and ratio 2 gives "icon:search:24:4278190080:2"; leaving a part out would hand one icon's
    // picture to another.
    const QString key = QStringLiteral("icon:%1:%2:%3:%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The pixmap is made in device pixels but painted in logical ones: size 24 at ratio 1.5 has 36
    // by 36 pixels, while the coordinates below still run from 0 to 24.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, so it has to be cleared before painting. For an
    // unknown icon this blank square is the whole result.
    pm.fill(Qt::transparent);
    const QRawFont &font = rawFont(size);
    if (const std::optional<quint32> index = glyphIndex(font, name)) {
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({*index});
        // The glyph sits at the run's origin; its real place comes from the baseline passed to
        // drawGlyphRun.
        run.setPositions({QPointF(0, 0)});
        // Centred in the square as a line of text would be: the advance across, the
        // ascent and descent down.
        const qreal advance = font.advancesForGlyphIndexes(QList<quint32>{*index}).value(0).x();
        // At size 24, an advance of 20, ascent of 22 and descent of 4 would give x = (24 - 20) / 2
        // = 2 and y = (24 - 22 - 4) / 2 + 22 = 21. A font taller than the square thus sticks out
        // equally above and below.
        const QPointF baseline((size - advance) / 2,
                               (size - font.ascent() - font.descent()) / 2 + font.ascent());
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(color);
        p.drawGlyphRun(baseline, run);
    }
    // Blank results are stored too, so an unknown name is looked up and logged again only after
    // its entry has left the cache.
    QPixmapCache::insert(key, pm);
    return pm;
}

// The icon holds a single pixmap at the default pixel ratio. QIcon shrinks a pixmap but does not
// enlarge it, so size should be the largest at which the icon will be shown.
QIcon Icons::icon(const QString &name, const QColor &color, int size)
{
    return QIcon(pixmap(name, size, color));
}

} // namespace lumora
