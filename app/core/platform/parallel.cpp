/*
 * Splits an index range into contiguous slices, runs them on Qt's global thread pool and returns
 * when they are all done, so `work` must bear concurrent calls.
 */
#include "parallel.h"

#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>

namespace lumora {

void forEachSlice(qsizetype count, const std::function<void(qsizetype, qsizetype)> &work)
{
    // A few slices per core even out elements of unequal size.
    const qsizetype slices = std::min<qsizetype>(count, std::max(1, QThread::idealThreadCount()) * 4);
    if (slices <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    QList<std::pair<qsizetype, qsizetype>> ranges;
    ranges.reserve(slices);
    for (qsizetype s = 0; s < slices; ++s)
        ranges.append({count * s / slices, count * (s + 1) / slices});
    QtConcurrent::blockingMap(ranges, [&work](const std::pair<qsizetype, qsizetype> &range) {
        work(range.first, range.second);
    });
}

} // namespace lumora
