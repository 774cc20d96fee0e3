/*
 * Checks the heights a sheet opens at, how far its handle can be dragged, and when a drag
 * dismisses it. The helpers send mouse events straight to the handle, with positions given in the
 * sheet's coordinates, because the handle moves under the pointer while the panel changes height.
 * Tests hold the sheet in a QPointer, which turns null once the sheet is deleted; that is how a
 * dismissal is seen.
 */
#include "components/app_sheet.h"
#include "components/ref_preview_sheet.h"
#include "components/scope_picker.h"
#include "fake_service.h"
#include "platform/localization.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

using namespace lumora;

namespace {

constexpr int kWindowHeight = 800;

QWidget *handleOf(AppSheet *sheet)
{
    // Relies on the handle being the first item in the panel's layout.
    return sheet->panel()->layout()->itemAt(0)->widget();
}

// Sends one mouse event to the handle at a height of the sheet (the handle moves with the drag).
void send(AppSheet *sheet, QEvent::Type type, int sheetY, Qt::MouseButtons buttons)
{
    QWidget *handle = handleOf(sheet);
    // Uses the handle's place at this moment: with its top at 320, a sheetY of 330 becomes a local
    // y of 10.
    const QPoint local(handle->width() / 2, sheetY - handle->mapTo(sheet, QPoint(0, 0)).y());
    QMouseEvent event(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
}

// Drags the sheet's handle by `dy` (negative is up) and lets go.
void drag(AppSheet *sheet, int dy)
{
    QWidget *handle = handleOf(sheet);
    const int start = handle->mapTo(sheet, QPoint(0, handle->height() / 2)).y();
    send(sheet, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(sheet, QEvent::MouseMove, start + dy / 2, Qt::LeftButton);
    send(sheet, QEvent::MouseMove, start + dy, Qt::LeftButton);
    // Qt reports the buttons still held after the event, so a release carries none.
    send(sheet, QEvent::MouseButtonRelease, start + dy, Qt::NoButton);
}

} // namespace

class TestAppSheet : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Localization::instance().load();
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, kWindowHeight);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void draggedBetweenItsHeights_data()
    {
        QTest::addColumn<int>("dy");
        QTest::addColumn<double>("fraction"); // -1: dismissed
        // Fractions are of the 800 pixel window. From 0.6, moving 160 up adds 0.2 and gives 0.8;
        // 200 down would give 0.35 and is held at 0.4; 480 down would leave nothing and dismisses
        // the sheet.
        QTest::newRow("opens at its first height") << 0 << 0.6;
        QTest::newRow("up a little") << -160 << 0.8;
        QTest::newRow("up past the largest") << -600 << 0.95;
        QTest::newRow("down to the smallest") << 160 << 0.4;
        QTest::newRow("a little below the smallest stays") << 200 << 0.4;
        QTest::newRow("far below is dismissed") << 480 << -1.0;
    }
    void draggedBetweenItsHeights()
    {
        QFETCH(int, dy);
        QFETCH(double, fraction);
        auto shown = showAppSheet(
            m_window.get(),
            [](AppSheet *sheet) -> QWidget * {
                // In order: the opening, smallest and largest share of the window's height.
                sheet->setExtent({0.6, 0.4, 0.95});
                return new QLabel(QStringLiteral("short"));
            },
            true);
        QPointer<AppSheet> sheet = m_window->findChild<AppSheet *>();
        QVERIFY(sheet);
        if (dy != 0)
            drag(sheet, dy);
        if (fraction < 0) {
            QTRY_VERIFY(!sheet);
            return;
        }
        QTRY_VERIFY(!sheet->isClosing());
        QCOMPARE(sheet->panel()->height(), qRound(fraction * kWindowHeight));
        // bottom() is the last row inside the panel, hence one less than the window's height.
        QTRY_COMPARE(sheet->panel()->geometry().bottom(), kWindowHeight - 1);
    }

    void eachSheetOpensAtItsHeight()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        auto preview = showRefPreview(m_window.get(), {RefTarget::verse("JHN", 3, 16, "Ioan 3:16")},
                                      QStringLiteral("iubire"), std::nullopt);
        QPointer<AppSheet> sheet = m_window->findChild<AppSheet *>();
        QCOMPARE(sheet->panel()->height(), qRound(0.3 * kWindowHeight));
        // Farther than the window is tall, so the panel has to stop at its largest height.
        drag(sheet, -2000);
        QCOMPARE(sheet->panel()->height(), qRound(0.95 * kWindowHeight));
        sheet->dismiss();
        // The old sheet must be gone before the next one opens, or findChild() could return it
        // again.
        QTRY_VERIFY(!sheet);

        auto scope = showScopePicker(m_window.get(), SearchScope(), std::nullopt);
        sheet = m_window->findChild<AppSheet *>();
        QCOMPARE(sheet->panel()->height(), qRound(0.6 * kWindowHeight));
        drag(sheet, 200); // a little past its smallest height
        QCOMPARE(sheet->panel()->height(), qRound(0.4 * kWindowHeight));
        sheet->dismiss();
        QTRY_VERIFY(!sheet);
    }

private:
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestAppSheet)
#include "tst_app_sheet.moc"
