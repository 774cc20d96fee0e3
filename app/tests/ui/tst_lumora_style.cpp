/*
 * Checks the application's widget style by measuring what it produces. Buttons are rendered into
 * images and sampled at single pixels; sizes, fonts, palettes and the scroll bar's geometry are
 * read from widgets that are never shown and therefore have to be polished explicitly or by the
 * render helper. Expected colours come from the theme's roles, not from literals. The theme is
 * shared by the whole program, so it is set to light at scale 1.0 before the first test and again
 * after each one.
 */
#include "theme/lumora_style.h"
#include "theme/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

using namespace lumora;

namespace {

using R = Theme::Role;

// The button painted alone over a colour no theme uses, so that what it leaves unpainted shows.
constexpr QRgb kUnpainted = 0xffff00ff;

// Polishing comes before sizeHint(), because the style changes the font and with it the size.
// DrawChildren without DrawWindowBackground keeps Qt from filling the background, so pixels the
// button does not paint keep the colour of the fill.
QImage painted(QWidget &widget)
{
    widget.ensurePolished();
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(kUnpainted);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Ordinary blending, channel by channel: tint × alpha + base × (1 - alpha). With an alpha of 0.12,
// a tint channel of 0 over a base of 255 gives 0.88, about 224.
QColor over(const QColor &tint, QRgb base)
{
    const QColor b = QColor::fromRgb(base);
    const double a = tint.alphaF();
    return QColor::fromRgbF(tint.redF() * a + b.redF() * (1 - a), tint.greenF() * a + b.greenF() * (1 - a),
                            tint.blueF() * a + b.blueF() * (1 - a));
}

// Leaves room for the rounding of 8-bit blending: 224 and 226 count as equal, 224 and 227 do not.
// Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

class TestLumoraStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Theme::instance().configure(false, 1.0); }
    // Undoes the dark theme and the 1.5 scale that labelRolesFollowTheTheme() leaves behind.
    void cleanup() { Theme::instance().configure(false, 1.0); }

    // The tests never set a style themselves, so it must be in place once initTestCase() has
    // configured the theme.
    void installedByTheTheme() { QVERIFY(qobject_cast<LumoraStyle *>(QApplication::style())); }

    // The fill just inside the top edge, away from the text and the rounded ends.
    void buttonFills_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QColor>("fill");
        const QColor unpainted = QColor::fromRgb(kUnpainted);
        // An active chip is a 12% layer of the primary colour, so its expected pixel is that layer
        // blended over whatever lies beneath, here kUnpainted.
        QColor tint = Theme::color(R::Primary, false);
        tint.setAlphaF(0.12f);
        QTest::newRow("filled") << QString() << true << false << Theme::color(R::Primary, false);
        // Disabled filled and tonal buttons share one fill, whatever their colour was when
        // enabled.
        QTest::newRow("filled, disabled")
            << QString() << false << false << Theme::color(R::SurfaceContainerHighest, false);
        QTest::newRow("tonal") << "tonal" << true << false << Theme::color(R::SecondaryContainer, false);
        QTest::newRow("tonal, disabled")
            << "tonal" << false << false << Theme::color(R::SurfaceContainerHighest, false);
        QTest::newRow("text") << "text" << true << false << unpainted;
        QTest::newRow("chip") << "chip" << true << false << unpainted;
        QTest::newRow("chip, active") << "chip" << true << true << over(tint, kUnpainted);
        QTest::newRow("segment") << "segment-left" << true << false << unpainted;
    }

    void buttonFills()
    {
        QFETCH(QString, variant);
        QFETCH(bool, enabled);
        QFETCH(bool, active);
        QFETCH(QColor, fill);
        QPushButton button(QStringLiteral("Geneza 4"));
        // The default button carries no variant property at all, which is not the same as an empty
        // one.
        if (!variant.isEmpty())
            button.setProperty("variant", variant);
        button.setProperty("active", active);
        button.setEnabled(enabled);
        const QImage image = painted(button);
        // Row 4 lies below an outline at row 0 and above the centred text.
        const QColor seen = image.pixelColor(image.width() / 2, 4);
        // near() yields only true or false, so the message names both colours.
        QVERIFY2(near(seen, fill), qPrintable(seen.name() + " != " + fill.name()));
    }

    void chosenSegmentIsFilled()
    {
        QPushButton button(QStringLiteral("Cuvinte"));
        button.setProperty("variant", QStringLiteral("segment-right"));
        // setChecked() is ignored on a button that is not checkable, so this has to come first.
        button.setCheckable(true);
        button.setChecked(true);
        const QImage image = painted(button);
        QVERIFY(near(image.pixelColor(image.width() / 2, 4), Theme::color(R::SecondaryContainer, false)));
        // Its outline is drawn on the outer side too.
        QVERIFY(near(image.pixelColor(image.width() / 2, 0), Theme::color(R::Outline, false)));
    }

    void buttonSizes()
    {
        QPushButton filled(QStringLiteral("Caută"));
        QPushButton chip(QStringLiteral("Caută"));
        chip.setProperty("variant", QStringLiteral("chip"));
        QPushButton left(QStringLiteral("Caută"));
        left.setProperty("variant", QStringLiteral("segment-left"));
        QPushButton right(QStringLiteral("Caută"));
        right.setProperty("variant", QStringLiteral("segment-right"));
        QPushButton icon;
        icon.setProperty("variant", QStringLiteral("icon"));
        icon.setIcon(QIcon(QPixmap(24, 24)));
        // The weights and sizes below depend on fonts that the style sets while polishing.
        for (QPushButton *b : {&filled, &chip, &left, &right, &icon})
            b->ensurePolished();

        QCOMPARE(filled.sizeHint().height(), 40);
        QCOMPARE(chip.sizeHint().height(), 34);
        QCOMPARE(icon.sizeHint(), QSize(48, 48));
        // Weights: 600 for buttons, 500 for chips and segments.
        QCOMPARE(filled.font().weight(), QFont::DemiBold);
        QCOMPARE(chip.font().weight(), QFont::Medium);
        const int text = QFontMetrics(chip.font()).size(Qt::TextShowMnemonic, chip.text()).width();
        // Text, 12 pixels of padding on either side and a 1-pixel border on either side: a text 40
        // wide gives 40 + 24 + 2 = 66.
        QCOMPARE(chip.sizeHint().width(), text + 2 * 12 + 2);
        // Side by side, the left segment leaves the border between them to the right one.
        QCOMPARE(left.sizeHint().width() + 1, right.sizeHint().width());
        // The weight only: the size still follows the application's font.
        QCOMPARE(filled.font().pixelSize(), QApplication::font().pixelSize());
    }

    void labelRolesFollowTheTheme()
    {
        QLabel title(QStringLiteral("Lumora"));
        title.setProperty("role", QStringLiteral("title"));
        QLabel body(QStringLiteral("Întreabă orice"));
        body.setProperty("role", QStringLiteral("body"));
        QLabel plain(QStringLiteral("Simplu"));
        // The roles are set before this, so polishing already finds them. The label without a role
        // stays at 14 pixels.
        for (QLabel *l : {&title, &body, &plain})
            l->ensurePolished();
        QCOMPARE(title.font().pixelSize(), 18);
        QCOMPARE(title.font().weight(), QFont::DemiBold);
        QCOMPARE(body.font().pixelSize(), 15);
        QCOMPARE(body.palette().color(QPalette::WindowText), Theme::color(R::OnSurfaceVariant, false));
        QCOMPARE(plain.font().pixelSize(), 14);

        // A larger text and the dark theme reach widgets made before the change.
        Theme::instance().configure(true, 1.5);
        // 18 × 1.5 = 27. Nothing polishes the labels again here, so configure() itself has to
        // reach widgets that already exist.
        QCOMPARE(title.font().pixelSize(), 27);
        QCOMPARE(body.palette().color(QPalette::WindowText), Theme::color(R::OnSurfaceVariant, true));
    }

    void textAreaKeepsItsPadding()
    {
        QPlainTextEdit edit;
        edit.ensurePolished();
        QCOMPARE(edit.contentsMargins(), QMargins(13, 9, 13, 9));
        QCOMPARE(edit.palette().color(QPalette::Base), Theme::color(R::SurfaceContainerHighest, false));
    }

    void scrollBarHandle_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("handleLength");
        QTest::addColumn<int>("handleStart");
        // A groove of 400 - 2 × 2 = 396.
        QTest::newRow("half the range at the top") << 100 << 100 << 0 << 198 << 2;
        // The handle is 396 × 100 / (100 + 100) = 198 long. At the end it starts at 2 + 396 - 198
        // = 200.
        QTest::newRow("half the range at the end") << 100 << 100 << 100 << 198 << 200;
        // In proportion the handle would be 396 × 10 / 100010, well under a pixel, so the least
        // length of 32 applies.
        QTest::newRow("long content, the handle's least length") << 100000 << 10 << 0 << 32 << 2;
    }

    void scrollBarHandle()
    {
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(int, handleLength);
        QFETCH(int, handleStart);
        QScrollBar bar(Qt::Vertical);
        // The range goes before the value, which is clamped to it: with the default maximum of 99,
        // a value of 100 would be cut short.
        bar.setRange(0, maximum);
        bar.setPageStep(pageStep);
        bar.setValue(value);
        bar.resize(10, 400);
        QCOMPARE(bar.sizeHint().width(), 10);
        // Filled in by hand from the bar, because QScrollBar::initStyleOption() is protected.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        QStyle *style = bar.style();
        const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        QCOMPARE(handle.height(), handleLength);
        QCOMPARE(handle.top(), handleStart);
        // No arrow buttons, and a press on the handle takes it.
        QVERIFY(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
        QCOMPARE(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, handle.center(), &bar),
                 QStyle::SC_ScrollBarSlider);
    }
};

QTEST_MAIN(TestLumoraStyle)
#include "tst_lumora_style.moc"
