/*
 * Sets up the main window and keeps its look in step with the system and the reader's settings.
 * prepareLook() loads the icons and configures the theme, and applyScale() passes on a changed
 * text scale. A system theme change arrives in changeEvent() and goes through switchTheme(), which
 * covers the change with a fading picture of the old look.
 */
#include "lumora_app.h"

#include "platform/localization.h"
#include "screens/home_shell.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/enter_key.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace lumora {

LumoraApp::LumoraApp(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LumoraApp"));
    setWindowTitle(QStringLiteral("Lumora"));
    // Comes before the shell, so its widgets are built with the icons and the theme ready.
    prepareLook();
    m_shell = new HomeShell(this);
    setCentralWidget(m_shell);
    resize(1080, 760);
    setMinimumSize(420, 560);
    pressButtonsWithEnter(QApplication::instance());
    connect(&ReaderController::instance(), &ReaderController::changed, this,
            &LumoraApp::applyScale);
}

void LumoraApp::prepareLook()
{
    Icons::load();
    Theme::instance().configure(Theme::systemPrefersDark(), textScale());
}

double LumoraApp::textScale()
{
    // A desktop gives no text scale of its own beyond its font settings, which Qt applies.
    constexpr double systemFactor = 1.0;
    return systemFactor * ReaderController::instance().uiScale();
}

void LumoraApp::applyScale()
{
    Theme::instance().setTextScale(textScale());
}

void LumoraApp::switchTheme(bool dark)
{
    // A ThemeChange event may leave the light or dark choice as it was; then there is nothing to
    // fade.
    if (dark == Theme::instance().isDark())
        return;
    // The old look fades out over the new one.
    auto *snapshot = new QLabel(this);
    // Must be taken before setDark(), while the window still shows the old colours.
    snapshot->setPixmap(grab());
    snapshot->setGeometry(rect());
    snapshot->show();
    snapshot->raise();
    Theme::instance().setDark(dark);
    auto *effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(200);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The effect and the animation are children of the snapshot, so deleting it frees all three.
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}

void LumoraApp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange && isVisible())
        switchTheme(Theme::systemPrefersDark());
    QMainWindow::changeEvent(event);
}

} // namespace lumora
