#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace lumora {

// The Material Icons font, embedded from the system package at build time.
class Icons
{
public:
    // Registers the font once; safe to call again.
    static void load();
    static QFont font(int pixelSize);
    // The glyph of a Material icon name ("search", "menu_book", …); empty when unknown.
    static QString glyph(const QString &name);
    // Drawn for the screen's pixel ratio unless one is given.
    static QPixmap pixmap(const QString &name, int size, const QColor &color,
                          qreal devicePixelRatio = 0);
    static QIcon icon(const QString &name, const QColor &color, int size = 24);
};

} // namespace lumora
