#include "lumora_app.h"

#include "components/icons.h"
#include "platform/localization.h"
#include "screens/home_shell.h"
#include "services/reader_controller.h"
#include "theme/theme.h"

#include <QEvent>

namespace lumora {

LumoraApp::LumoraApp(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LumoraApp"));
    setWindowTitle(QStringLiteral("Lumora"));
    Icons::load();
    Theme::instance().configure(Theme::systemPrefersDark(), textScale());
    m_shell = new HomeShell(this);
    setCentralWidget(m_shell);
    resize(1080, 760);
    setMinimumSize(420, 560);
    connect(&ReaderController::instance(), &ReaderController::changed, this,
            &LumoraApp::applyScale);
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

void LumoraApp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange)
        Theme::instance().setDark(Theme::systemPrefersDark());
    QMainWindow::changeEvent(event);
}

} // namespace lumora
