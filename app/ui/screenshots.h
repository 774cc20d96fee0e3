#pragma once

#include <QString>

namespace lumora {

class LumoraApp;

// Renders every tab of the window to PNG in both languages and both themes (./dev shots).
// Returns the number of files written.
int writeScreenshots(LumoraApp &window, const QString &folder);

} // namespace lumora
