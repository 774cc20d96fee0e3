#include "async.h"

#include "http_client.h"

#include <QDebug>

#include <exception>

namespace lumora {

namespace {

QCoro::Task<> guarded(std::function<QCoro::Task<>()> work, QString tag)
{
    try {
        co_await work();
    } catch (const RequestCancelled &) {
        // Whoever started it is gone: nothing to report.
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[%1] %2").arg(tag, QString::fromUtf8(e.what()));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[%1] unknown failure").arg(tag);
    }
}

} // namespace

void fireAndForget(std::function<QCoro::Task<>()> work, const char *tag)
{
    // The returned task is dropped on purpose: QCoro keeps a started coroutine alive until it
    // finishes.
    guarded(std::move(work), QString::fromLatin1(tag));
}

void fireAndForget(QCoro::Task<> task, const char *tag)
{
    auto holder = std::make_shared<QCoro::Task<>>(std::move(task));
    fireAndForget([holder]() -> QCoro::Task<> { co_await std::move(*holder); }, tag);
}

} // namespace lumora
