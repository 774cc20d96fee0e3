/*
 * Keeps the theme's state, a dark flag and a text scale, and turns colour roles into colours. A
 * role maps to a palette and two tones, one for each mode, and the palettes are derived once from
 * a fixed seed. Every change of mode or scale goes through configure, which skips repeats and
 * otherwise has apply hand the palette, font and style to the application and announce the change.
 */
#include "theme.h"

#include "lumora_style.h"
#include "tonal_palette.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace lumora {

namespace {

struct Palettes
{
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

const Palettes &palettes()
{
    // Built on first use and never changed: both modes share these palettes and differ only in the
    // tone they take.
    static const Palettes p = [] {
        const QColor seed = QColor::fromRgba(Theme::kSeed);
        return Palettes{
            TonalPalette::fromSeed(seed, 48),
            TonalPalette::fromSeed(seed, 0, 0, 16),
            TonalPalette::fromSeed(seed, 0, 60, 24),
            TonalPalette::fromSeed(seed, 0, 0, 4),
            TonalPalette::fromSeed(seed, 0, 0, 8),
            TonalPalette(25, 84),
        };
    }();
    return p;
}

// The member pointer lets the table name a palette without having the Palettes object at hand.
struct Tone
{
    const TonalPalette Palettes::*palette;
    double light, dark;
};

Tone toneOf(Theme::Role role)
{
    using R = Theme::Role;
    switch (role) {
    // A ground and its text swap ends between the modes and stay equally far apart: Primary 40
    // with OnPrimary 100 in light, 80 with 20 in dark.
    case R::Primary: return {&Palettes::primary, 40, 80};
    case R::OnPrimary: return {&Palettes::primary, 100, 20};
    case R::PrimaryContainer: return {&Palettes::primary, 90, 30};
    case R::OnPrimaryContainer: return {&Palettes::primary, 10, 90};
    case R::Secondary: return {&Palettes::secondary, 40, 80};
    case R::OnSecondary: return {&Palettes::secondary, 100, 20};
    case R::SecondaryContainer: return {&Palettes::secondary, 90, 30};
    case R::OnSecondaryContainer: return {&Palettes::secondary, 10, 90};
    case R::Tertiary: return {&Palettes::tertiary, 40, 80};
    case R::OnTertiary: return {&Palettes::tertiary, 100, 20};
    case R::TertiaryContainer: return {&Palettes::tertiary, 90, 30};
    case R::OnTertiaryContainer: return {&Palettes::tertiary, 10, 90};
    case R::Surface: return {&Palettes::neutral, 98, 6};
    case R::OnSurface: return {&Palettes::neutral, 10, 90};
    case R::OnSurfaceVariant: return {&Palettes::neutralVariant, 30, 80};
    // The containers step away from Surface: 98, 96, 94, 92, 90 in light and 6, 10, 12, 17, 22 in
    // dark. Changing one tone can make two neighbours hard to tell apart.
    case R::SurfaceContainerLow: return {&Palettes::neutral, 96, 10};
    case R::SurfaceContainer: return {&Palettes::neutral, 94, 12};
    case R::SurfaceContainerHigh: return {&Palettes::neutral, 92, 17};
    case R::SurfaceContainerHighest: return {&Palettes::neutral, 90, 22};
    case R::Outline: return {&Palettes::neutralVariant, 50, 60};
    case R::OutlineVariant: return {&Palettes::neutralVariant, 80, 30};
    case R::Error: return {&Palettes::error, 40, 80};
    case R::OnError: return {&Palettes::error, 100, 20};
    case R::ErrorContainer: return {&Palettes::error, 90, 30};
    case R::OnErrorContainer: return {&Palettes::error, 10, 90};
    case R::InverseSurface: return {&Palettes::neutral, 20, 90};
    case R::InverseOnSurface: return {&Palettes::neutral, 95, 20};
    case R::Scrim: return {&Palettes::neutral, 0, 0};
    }
    // A middle grey for a value that has no case above.
    return {&Palettes::neutral, 50, 50};
}

} // namespace

// Replaces the alpha the colour had; it does not multiply the two.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor mixColors(const QColor &from, const QColor &to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Each channel moves in a straight line, alpha included: 0.2 towards 1.0 with t = 0.25 gives
    // 0.4. The clamp above keeps results between the two colours.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

Theme &Theme::instance()
{
    static Theme theme;
    return theme;
}

// Takes the mode as an argument, so a caller can ask for the opposite theme's colour, as
// inverse-text buttons do.
QColor Theme::color(Role role, bool dark)
{
    const Tone t = toneOf(role);
    return (palettes().*(t.palette)).tone(dark ? t.dark : t.light);
}

QColor Theme::color(Role role) const
{
    return color(role, m_dark);
}

void Theme::setDark(bool dark)
{
    configure(dark, m_scale);
}

void Theme::setTextScale(double scale)
{
    configure(m_dark, scale);
}

void Theme::configure(bool dark, double scale)
{
    // Without m_applied, a first call whose values equal the current ones would return before
    // anything reached the application.
    if (m_applied && m_dark == dark && qFuzzyCompare(m_scale, scale))
        return;
    // Stored before apply(), which reads both members.
    m_dark = dark;
    m_scale = scale;
    apply();
}

QFont Theme::font(double pixelSize, int weight) const
{
    QFont f = QApplication::font();
    // Rounded to whole pixels: 14 at a scale of 1.25 is 17.5 and becomes 18.
    f.setPixelSize(qRound(pixelSize * m_scale));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

bool Theme::systemPrefersDark()
{
    // The environment variable wins over the system setting, but only with exactly these values;
    // anything else falls through.
    const QByteArray forced = qgetenv("LUMORA_THEME");
    if (forced == "dark")
        return true;
    if (forced == "light")
        return false;
#ifdef Q_OS_WIN
    QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // A missing entry counts as 1, the light theme.
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
#else
    // The platform's own palette, as it was before ours replaced it.
    static const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    // The first call fixes the answer for the whole run, so it has to come before apply() sets a
    // palette.
    return dark;
#endif
}

void Theme::apply()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication there is nothing to style yet. m_applied then stays as it was, but
    // the signal is still sent.
    if (app) {
        QPalette p;
        p.setColor(QPalette::Window, color(Role::Surface));
        p.setColor(QPalette::WindowText, color(Role::OnSurface));
        p.setColor(QPalette::Base, color(Role::SurfaceContainerLow));
        p.setColor(QPalette::AlternateBase, color(Role::SurfaceContainer));
        p.setColor(QPalette::Text, color(Role::OnSurface));
        p.setColor(QPalette::Button, color(Role::SurfaceContainerHigh));
        p.setColor(QPalette::ButtonText, color(Role::OnSurface));
        p.setColor(QPalette::Highlight, color(Role::PrimaryContainer));
        p.setColor(QPalette::HighlightedText, color(Role::OnPrimaryContainer));
        p.setColor(QPalette::ToolTipBase, color(Role::InverseSurface));
        p.setColor(QPalette::ToolTipText, color(Role::InverseOnSurface));
        p.setColor(QPalette::PlaceholderText, color(Role::OnSurfaceVariant));
        p.setColor(QPalette::Link, color(Role::Primary));
        // These must follow the calls without a group, which set all groups and would overwrite
        // them.
        p.setColor(QPalette::Disabled, QPalette::Text, color(Role::Outline));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, color(Role::Outline));
        p.setColor(QPalette::Disabled, QPalette::WindowText, color(Role::Outline));
        QApplication::setPalette(p);
        // Tool tips keep a palette of their own.
        QToolTip::setPalette(p);
        QFont f = QApplication::font();
        f.setPixelSize(qRound(14 * m_scale));
        QApplication::setFont(f);
        // The style is installed once, and QApplication takes ownership of it. Later changes only
        // polish the existing widgets again.
        if (!qobject_cast<LumoraStyle *>(QApplication::style())) {
            QApplication::setStyle(new LumoraStyle);
        } else {
            // The style set fonts and colours on widgets from the theme; they follow it anew.
            for (QWidget *widget : QApplication::allWidgets()) {
                widget->style()->polish(widget);
                // Polishing alone does not promise a repaint, and the colours are read while
                // painting.
                widget->update();
            }
        }
        m_applied = true;
    }
    // Sent last, so listeners that query the theme or the application see the new values.
    emit changed();
}

} // namespace lumora
