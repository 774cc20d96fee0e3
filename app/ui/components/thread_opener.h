#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace lumora {

class StudyThread;

// Opens the thread page over the window. The page is a screen, which a component cannot
// name, so the screen registers its opener at start-up and components open threads here.
namespace ThreadOpener {

using Open = std::function<void(QWidget *context, std::shared_ptr<StudyThread> thread,
                                bool showFullCommentary)>;

void set(Open open);
// False, showing nothing, while no opener is registered.
bool open(QWidget *context, std::shared_ptr<StudyThread> thread, bool showFullCommentary);

} // namespace ThreadOpener

} // namespace lumora
