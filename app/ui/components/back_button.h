#pragma once

#include <functional>

class QPushButton;

namespace lumora {

class TitleBar;

// The back arrow at the start of a screen's title bar, named "back": `goBack` runs on a
// click. It draws itself again when the theme or the language changes.
QPushButton *addBackButton(TitleBar *bar, std::function<void()> goBack);

} // namespace lumora
