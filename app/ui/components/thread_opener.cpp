/*
 * Keeps a single opener function in a function-local static and forwards requests to it, so set()
 * has to run before open() can show a page.
 */
#include "thread_opener.h"

#include <QDebug>

namespace lumora::ThreadOpener {

namespace {

Open &registered()
{
    static Open open;
    return open;
}

} // namespace

void set(Open open)
{
    registered() = std::move(open);
}

bool open(QWidget *context, std::shared_ptr<StudyThread> thread, bool showFullCommentary)
{
    if (!registered()) {
        qWarning() << "[ThreadOpener] no thread page registered";
        return false;
    }
    registered()(context, std::move(thread), showFullCommentary);
    return true;
}

} // namespace lumora::ThreadOpener
