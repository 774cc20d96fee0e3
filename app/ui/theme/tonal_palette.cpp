/*
 * Takes a seed colour from sRGB through XYZ to CIE LCh, keeps its hue and chroma, and turns a
 * requested lightness back into an sRGB colour. fromSeed runs the forward path once; tone runs the
 * inverse path, again and again if need be, until the result fits in sRGB. Hue is in degrees
 * throughout.
 */
#include "tonal_palette.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double gammaEncode(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The two branches meet at t = 216/24389, where both give 6/29; the straight part keeps the slope
// finite near black.
double labF(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
}

double labFInv(double t)
{
    const double t3 = t * t * t;
    return t3 > 216.0 / 24389.0 ? t3 : (116 * t - 16) / (24389.0 / 27.0);
}

struct Lch
{
    double l, c, h;
};

Lch toLch(QColor color)
{
    const double r = linear(color.redF()), g = linear(color.greenF()), b = linear(color.blueF());
    const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    const double l = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
    double h = std::atan2(bb, a) * 180 / kPi;
    // atan2 gives -180 to 180, so a hue of -30 becomes 330.
    if (h < 0)
        h += 360;
    return {l, std::hypot(a, bb), h};
}

// Gives false when the colour falls outside sRGB.
bool fromLch(const Lch &lch, QColor &out)
{
    const double a = lch.c * std::cos(lch.h * kPi / 180), b = lch.c * std::sin(lch.h * kPi / 180);
    const double fy = (lch.l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
    const double rl = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double gl = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double bl = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // The matrices are rounded to four decimals, so a colour on the edge of sRGB may miss 0 or 1
    // by a hair; the clamp below trims what eps lets through.
    constexpr double eps = 1e-4;
    if (rl < -eps || gl < -eps || bl < -eps || rl > 1 + eps || gl > 1 + eps || bl > 1 + eps)
        return false;
    auto clamp = [](double v) { return std::clamp(gammaEncode(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
    out = QColor::fromRgbF(float(clamp(rl)), float(clamp(gl)), float(clamp(bl)));
    return true;
}

} // namespace

TonalPalette TonalPalette::fromSeed(QColor seed, double minChroma, double hueShift,
                                    double fixedChroma)
{
    const Lch lch = toLch(seed);
    // A fixedChroma of 0 or more replaces the seed's chroma; the default of -1 keeps it, raised to
    // minChroma when lower.
    const double chroma = fixedChroma >= 0 ? fixedChroma : std::max(lch.c, minChroma);
    // Adding 360 first keeps the result from going negative for shifts down to -360: hue 20
    // shifted by -60 gives 320.
    return TonalPalette(std::fmod(lch.h + hueShift + 360, 360), chroma);
}

QColor TonalPalette::tone(double tone) const
{
    if (tone <= 0)
        return QColor(0, 0, 0);
    if (tone >= 100)
        return QColor(255, 255, 255);
    // Keep the hue and lightness; give up chroma until the colour fits in sRGB.
    QColor out;
    // A chroma of 2.5 tries 2.5, 1.5 and 0.5; if none fits, the call after the loop gives the
    // neutral grey.
    for (double c = m_chroma; c > 0; c -= 1)
        if (fromLch({tone, c, m_hue}, out))
            return out;
    fromLch({tone, 0, m_hue}, out);
    return out;
}

} // namespace lumora
