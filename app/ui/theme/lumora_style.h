#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QProxyStyle>

class QProgressBar;

namespace lumora {

// The application's look over Fusion's behaviour: shapes, sizes and theme colours for buttons,
// text fields, menus, tool tips, scroll and progress bars, the type roles of labels and the
// surfaces of the bars and sheets. Painted here rather than through an application style
// sheet, whose engine restyled every widget and cost about a tenth of the start-up time.
//
// What a widget asks for:
// - QPushButton: the "variant" property (none: filled; "text", "tonal", "chip" with "active",
//   "segment-left", "segment", "segment-right", "icon", "inverse-text");
// - QLabel: the "role" property ("headline", "title", "body", "label");
// - a widget with Qt::WA_StyledBackground: its object name ("TitleBar", "TabBar",
//   "AppSheetPanel", "Snackbar").
// Changing a property after the widget is shown needs style()->polish(widget) for the font.
class LumoraStyle : public QProxyStyle
{
    Q_OBJECT
public:
    enum class Variant { Filled, Text, Tonal, Chip, SegmentLeft, Segment, SegmentRight, Icon, InverseText };

    LumoraStyle();

    static Variant variantOf(const QWidget *button);

    using QProxyStyle::polish;
    void polish(QWidget *widget) override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Buttons (lumora_style_buttons.cpp).
    void polishButton(QWidget *button) const;
    QSize pushButtonSize(const QStyleOption *option, const QSize &contents, const QWidget *widget) const;
    QRect pushButtonContents(const QStyleOption *option, const QWidget *widget) const;
    void drawPushButtonBevel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawPushButtonLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawToolButton(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;

    // Text fields, menus, bars and surfaces (lumora_style_panels.cpp).
    static bool isTextField(const QWidget *widget);
    static bool isTextArea(const QWidget *widget);
    void drawTextFieldFrame(const QStyleOption *option, QPainter *painter) const;
    void drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    QSize menuItemSize(const QStyleOption *option, const QSize &contents, const QWidget *widget) const;
    bool drawSurface(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    QRect scrollBarRect(const QStyleOptionComplex *option, SubControl subControl) const;
    void drawScrollBar(const QStyleOptionComplex *option, QPainter *painter) const;
    void drawProgressContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;

    // The busy progress bars drawn lately; they move while one is shown.
    mutable QList<QPointer<QProgressBar>> m_busyBars;
    mutable QBasicTimer m_busyTimer;
    QElapsedTimer m_clock;
};

} // namespace lumora
