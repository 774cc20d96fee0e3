#pragma once

#include <QColor>
#include <QPainterPath>
#include <QIcon>
#include <QString>

namespace lumora {

// The Material Icons font, embedded from the system package at build time. Glyphs are drawn
// straight from the embedded file: asked for by family, the system's font matching picks the
// package's compressed copy of the same font, which costs tens of milliseconds to unpack at
// start-up.
class Icons
{
public:
    // Reads the embedded font once; safe to call again.
    static void load();
    // The outline of a Material icon ("search", "menu_book", …) at `pixelSize`, its baseline
    // at y = 0; empty when the name is unknown.
    static QPainterPath path(const QString &name, int pixelSize);
    // Drawn for the screen's pixel ratio unless one is given.
    static QPixmap pixmap(const QString &name, int size, const QColor &color,
                          qreal devicePixelRatio = 0);
    static QIcon icon(const QString &name, const QColor &color, int size = 24);
};

} // namespace lumora
