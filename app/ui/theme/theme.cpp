#include "theme.h"

#include "tonal_palette.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QWidget>

namespace lumora {

namespace {

struct Palettes
{
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

const Palettes &palettes()
{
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

struct Tone
{
    const TonalPalette Palettes::*palette;
    double light, dark;
};

Tone toneOf(Theme::Role role)
{
    using R = Theme::Role;
    switch (role) {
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
    return {&Palettes::neutral, 50, 50};
}

QString css(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

Theme &Theme::instance()
{
    static Theme theme;
    return theme;
}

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
    if (m_applied && m_dark == dark && qFuzzyCompare(m_scale, scale))
        return;
    m_dark = dark;
    m_scale = scale;
    apply();
}

QFont Theme::font(double pixelSize, int weight) const
{
    QFont f = QApplication::font();
    f.setPixelSize(qRound(pixelSize * m_scale));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

bool Theme::systemPrefersDark()
{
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
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
#else
    // The platform's own palette, as it was before ours replaced it.
    static const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark;
#endif
}

void Theme::apply()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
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
        p.setColor(QPalette::Disabled, QPalette::Text, color(Role::Outline));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, color(Role::Outline));
        p.setColor(QPalette::Disabled, QPalette::WindowText, color(Role::Outline));
        QApplication::setPalette(p);
        QFont f = QApplication::font();
        f.setPixelSize(qRound(14 * m_scale));
        QApplication::setFont(f);
        app->setStyleSheet(styleSheet());
        m_applied = true;
    }
    emit changed();
}

QString Theme::styleSheet() const
{
    auto px = [this](double size) { return QString::number(qRound(size * m_scale)) + "px"; };
    using R = Role;
    QString s;
    // No rule for every QWidget: the application palette and font already give the text colour
    // and size, and a font size there would override the size each component sets for itself
    // (and make the style sheet engine set a font and palette on every widget at start-up).
    s += QStringLiteral("QToolTip { color: %1; background: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(color(R::InverseOnSurface)), css(color(R::InverseSurface)));
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; "
                        "padding: 8px 0; }\n"
                        "QMenu::item { padding: 0 24px 0 12px; min-height: 48px; }\n"
                        "QMenu::item:selected { background: %3; }\n"
                        "QMenu::item:checked { background: %3; font-weight: 600; }\n"
                        "QMenu::indicator { width: 0; }\n"
                        "QMenu::icon { padding-left: 12px; }\n")
             .arg(css(color(R::SurfaceContainer)), css(color(R::OutlineVariant)),
                  css(color(R::SecondaryContainer)));
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: %1; border: 1px "
                        "solid %2; border-radius: 8px; padding: 8px 12px; selection-background-"
                        "color: %3; }\n"
                        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px "
                        "solid %4; }\n")
             .arg(css(color(R::SurfaceContainerHighest)), css(color(R::Outline)),
                  css(color(R::PrimaryContainer)), css(color(R::Primary)));
    // The search button shows only its icon: the normal weight spares a bold face that no text
    // of the first screen would use.
    s += QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                        "20px; padding: 0 24px; min-height: 40px; font-weight: 600; }\n"
                        "QPushButton:hover { background: %3; }\n"
                        "QPushButton:disabled { background: %4; color: %5; }\n"
                        "QPushButton[variant=\"text\"] { background: transparent; color: %6; "
                        "padding: 0 12px; }\n"
                        "QPushButton[variant=\"text\"]:hover { background: %7; }\n"
                        "QPushButton[variant=\"tonal\"] { background: %7; color: %8; }\n"
                        "QPushButton:focus { outline: none; border: 2px solid %9; }\n"
                        "QPushButton#search_button { border-radius: 24px; padding: 0; min-height: 48px; "
                        "max-height: 48px; min-width: 48px; max-width: 48px; font-weight: normal; }\n")
             .arg(css(color(R::Primary)), css(color(R::OnPrimary)),
                  css(color(R::Primary).lighter(112)), css(color(R::SurfaceContainerHighest)),
                  css(color(R::Outline)), css(color(R::Primary)), css(color(R::SecondaryContainer)),
                  css(color(R::OnSecondaryContainer)), css(color(R::OnSurface)));
    s += QStringLiteral("QPushButton[variant=\"chip\"] { background: transparent; color: %1; border: 1px "
                        "solid %2; border-radius: 8px; padding: 0 12px; min-height: 32px; "
                        "font-weight: 500; }\n"
                        "QPushButton[variant=\"chip\"]:hover { background: %3; }\n"
                        "QPushButton[variant=\"chip\"][active=\"true\"] { color: %4; border-color: %4; "
                        "background: %5; }\n"
                        "QPushButton[variant^=\"segment\"] { background: transparent; color: %1; border: 1px "
                        "solid %2; border-radius: 0; padding: 0 16px; min-height: 32px; font-weight: 500; }\n"
                        "QPushButton[variant=\"segment-left\"] { border-top-left-radius: 16px; "
                        "border-bottom-left-radius: 16px; border-right: none; }\n"
                        "QPushButton[variant=\"segment-right\"] { border-top-right-radius: 16px; "
                        "border-bottom-right-radius: 16px; }\n"
                        "QPushButton[variant^=\"segment\"]:checked { background: %6; color: %7; }\n"
                        "QProgressBar { border: none; background: %6; }\n"
                        "QProgressBar::chunk { background: %4; }\n")
             .arg(css(color(R::OnSurfaceVariant)), css(color(R::Outline)),
                  css(color(R::SurfaceContainerHigh)), css(color(R::Primary)),
                  rgba(color(R::Primary), 0.12),
                  css(color(R::SecondaryContainer)), css(color(R::OnSecondaryContainer)));
    s += QStringLiteral("QToolButton { border: none; border-radius: 20px; padding: 8px; }\n"
                        "QToolButton:hover { background: %1; }\n"
                        "QToolButton:focus { border: 2px solid %2; }\n")
             .arg(css(color(R::SurfaceContainerHighest)), css(color(R::Primary)));
    s += QStringLiteral("QScrollArea { border: none; background: transparent; }\n"
                        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
                        "min-height: 32px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px; }\n"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; "
                        "min-width: 32px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(color(R::OutlineVariant)));
    s += QStringLiteral("QLabel[role=\"headline\"] { font-size: %1; font-weight: 500; }\n"
                        "QLabel[role=\"title\"] { font-size: %2; font-weight: 600; }\n"
                        "QLabel[role=\"body\"] { font-size: %3; color: %4; }\n"
                        "QLabel[role=\"label\"] { font-size: %5; font-weight: 600; color: %6; }\n")
             .arg(px(24), px(18), px(15), css(color(R::OnSurfaceVariant)), px(14),
                  css(color(R::Primary)));
    s += QStringLiteral("#TitleBar { background: %1; border-bottom: 1px solid %2; }\n")
             .arg(css(color(R::Surface)), css(color(R::OutlineVariant)));
    s += QStringLiteral("#TabBar { background: %1; }\n").arg(css(color(R::SurfaceContainer)));
    s += QStringLiteral("#AppSheetPanel { background: %1; border-top-left-radius: 28px; "
                        "border-top-right-radius: 28px; }\n")
             .arg(css(color(R::SurfaceContainerLow)));
    s += QStringLiteral("#Snackbar { background: %1; border-radius: 6px; }\n"
                        "#Snackbar QLabel { color: %2; }\n"
                        "#Snackbar QPushButton { background: transparent; color: %3; }\n")
             .arg(css(color(R::InverseSurface)), css(color(R::InverseOnSurface)),
                  css(Theme::color(R::Primary, !m_dark)));
    return s;
}

} // namespace lumora
