/*
 * Renders icons by name and inspects the pixels: known names must give a large, centred shape in
 * the asked colour and density, and an unknown one a blank pixmap and an empty path. A pixel
 * counts as ink when its alpha is above 128, which leaves out faint antialiased edges.
 */
#include "widgets/icons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace lumora;

namespace {

// Each comparison adds 0 or 1. Converting to ARGB32 first gives every pixel a readable alpha.
int inkedPixels(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    return inked;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void knownIconsAreDrawnCentredInTheirSquare_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("search") << QStringLiteral("search");
        QTest::newRow("menu_book") << QStringLiteral("menu_book");
        QTest::newRow("close") << QStringLiteral("close");
    }
    void knownIconsAreDrawnCentredInTheirSquare()
    {
        QFETCH(QString, name);
        const QPixmap pixmap = Icons::pixmap(name, 24, Qt::black, 1.0);
        QCOMPARE(pixmap.size(), QSize(24, 24));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts null, and uniting with a null rectangle yields the other one, so it grows to the
        // bounds of the ink. Columns run 0 to 23, putting the middle at 11.5; ink from 3 to 20 has
        // the integer centre 11 and passes.
        QRect ink;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(ink.width() >= 10 && ink.height() >= 10, qPrintable(name));
        // The glyph sits in the middle, give or take the font's own margins.
        QVERIFY(qAbs(ink.center().x() - 11.5) <= 2.5);
        QVERIFY(qAbs(ink.center().y() - 11.5) <= 2.5);
        QCOMPARE(Icons::path(name, 24).isEmpty(), false);
    }

    void theColourAndPixelRatioAreHonoured()
    {
        // 24 logical pixels at ratio 2 need 48 device pixels.
        const QPixmap sharp = Icons::pixmap(QStringLiteral("search"), 24, Qt::red, 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x)
                red = qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 255
                      && qGreen(image.pixel(x, y)) == 0;
        QVERIFY(red);
    }

    void anUnknownNameDrawsNothing()
    {
        QCOMPARE(inkedPixels(Icons::pixmap(QStringLiteral("no_such_icon"), 24, Qt::black, 1.0)), 0);
        QVERIFY(Icons::path(QStringLiteral("no_such_icon"), 24).isEmpty());
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
