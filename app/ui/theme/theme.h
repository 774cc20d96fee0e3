#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

namespace lumora {

// The tonal roles every widget asks for, derived from one seed colour in a light and a dark
// variant, and the global text scale.
class Theme : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,
        OnPrimary,
        PrimaryContainer,
        OnPrimaryContainer,
        Secondary,
        OnSecondary,
        SecondaryContainer,
        OnSecondaryContainer,
        Tertiary,
        OnTertiary,
        TertiaryContainer,
        OnTertiaryContainer,
        Surface,
        OnSurface,
        OnSurfaceVariant,
        SurfaceContainerLow,
        SurfaceContainer,
        SurfaceContainerHigh,
        SurfaceContainerHighest,
        Outline,
        OutlineVariant,
        Error,
        OnError,
        ErrorContainer,
        OnErrorContainer,
        InverseSurface,
        InverseOnSurface,
        Scrim,
    };

    static constexpr quint32 kSeed = 0xFF2E5E4E;

    static Theme &instance();

    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    double textScale() const { return m_scale; }
    void setTextScale(double scale);
    // Both at once, applied once (the window's start).
    void configure(bool dark, double scale);

    QColor color(Role role) const;
    static QColor color(Role role, bool dark);
    // The interface font at `pixelSize` before scaling, with the text scale applied.
    QFont font(double pixelSize, int weight = QFont::Normal) const;
    double scaled(double size) const { return size * m_scale; }

    // Palette, font and style for the whole application; re-polishes every widget.
    void apply();

    // The operating system's preference; LUMORA_THEME=dark|light overrides it.
    static bool systemPrefersDark();

signals:
    void changed();

private:
    Theme() = default;

    bool m_dark = false;
    double m_scale = 1.0;
    bool m_applied = false;
};

// Short form used by widgets.
inline QColor themeColor(Theme::Role role)
{
    return Theme::instance().color(role);
}

// `color` with its opacity set to `alpha`, kept within 0–1.
QColor withAlpha(QColor color, double alpha);
// The colour a fraction `t` (kept within 0–1) of the way from `from` to `to`, opacity included.
QColor mixColors(const QColor &from, const QColor &to, double t);

} // namespace lumora
