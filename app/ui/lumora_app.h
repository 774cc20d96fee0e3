#pragma once

#include <QMainWindow>

namespace lumora {

class HomeShell;

// The window's root: title, themes following the system, the global text scale, and the home
// shell.
class LumoraApp : public QMainWindow
{
    Q_OBJECT
public:
    explicit LumoraApp(QWidget *parent = nullptr);
    HomeShell *shell() const { return m_shell; }

    // Icon font, palette, font and style. Called before the window exists, so that no widget is
    // polished twice; the constructor calls it too.
    static void prepareLook();
    // The scale every text is drawn with: the system's factor times the reader's.
    static double textScale();
    // Follows the system's light or dark setting, fading from the old look.
    void switchTheme(bool dark);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyScale();

    HomeShell *m_shell;
};

} // namespace lumora
