#pragma once

#include <QString>

class QProgressBar;
class QWidget;

namespace lumora {

// The thin busy bar shown while something loads: three units high, no text, announced as
// loading.
QProgressBar *thinProgress(QWidget *parent, const QString &name = {});

} // namespace lumora
