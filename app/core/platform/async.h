#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

namespace lumora {

// Starts work nobody waits for (logging, feedback, background counts); a failure is logged
// under `tag` and otherwise swallowed.
void fireAndForget(QCoro::Task<> task, const char *tag = "async");

// The same for work built lazily: the coroutine is created inside the guard, so a throw while
// starting it is caught too.
void fireAndForget(std::function<QCoro::Task<>()> work, const char *tag = "async");

} // namespace lumora
