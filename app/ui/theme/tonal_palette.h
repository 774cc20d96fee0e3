#pragma once

#include <QColor>

namespace lumora {

// A colour family of one hue and chroma at any tone (0 black .. 100 white), tones being
// perceptual lightness (CIE L*), as Material's tonal palettes define them.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {}

    static TonalPalette fromSeed(QColor seed, double minChroma, double hueShift = 0,
                                 double fixedChroma = -1);
    QColor tone(double tone) const;

private:
    double m_hue;
    double m_chroma;
};

} // namespace lumora
