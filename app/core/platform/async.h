#pragma once

#include <QCoro/QCoroTask>

#include <QEventLoop>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lumora {

// Starts work nobody waits for (logging, feedback, background counts); a failure is logged
// under `tag` and otherwise swallowed.
void fireAndForget(QCoro::Task<> task, const char *tag = "async");

// The same for work built lazily: the coroutine is created inside the guard, so a throw while
// starting it is caught too.
void fireAndForget(std::function<QCoro::Task<>()> work, const char *tag = "async");

// Runs `task` to its end in a nested event loop and gives its result or rethrows its failure.
// QCoro's own waitFor never returns when the task throws.
template<typename T>
T waitFor(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace lumora
