/*
 * Builds a bar that needs no progress values: the range 0 to 0 makes QProgressBar show its busy
 * state.
 */
#include "thin_progress.h"

#include "platform/localization.h"

#include <QProgressBar>

namespace lumora {

QProgressBar *thinProgress(QWidget *parent, const QString &name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    bar->setAccessibleName(loc(QStringLiteral("loading")));
    return bar;
}

} // namespace lumora
