#pragma once

class QCoreApplication;

namespace lumora {

// Enter (or Return) on a focused button presses it, as Space does: people who move with Tab
// expect Enter to act, and Qt leaves Enter to the dialogs' default buttons. Installed once.
void pressButtonsWithEnter(QCoreApplication *app);

} // namespace lumora
