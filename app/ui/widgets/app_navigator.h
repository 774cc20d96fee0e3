#pragma once

#include <QWidget>

#include <functional>

namespace lumora {

// Everything that lies on top of the home shell in one window: full screens pushed over it,
// bottom sheets, dialogs and menus. The shell closes them all when another tab asks for the
// reader.
class AppNavigator
{
public:
    // Shows `page` over the whole window, above what is already there; takes ownership.
    static void push(QWidget *context, QWidget *page);
    // Closes a pushed page.
    static void pop(QWidget *page);
    // Closes every page, sheet, dialog and menu above the home shell, newest first.
    static void popToRoot(QWidget *context);
    // How many things lie on top of the home shell.
    static int depth(QWidget *context);

    // For overlays that close themselves their own way (sheets, awaited dialogs).
    static void registerOverlay(QWidget *overlay, std::function<void()> close);
};

} // namespace lumora
