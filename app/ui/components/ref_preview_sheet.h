#pragma once

#include "models/bible_ref.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace lumora {

// A bottom sheet with one preview per reference. Yields the references the user chose to
// follow (the chosen one first, then any chosen in nested previews), or none when dismissed.
QCoro::Task<std::optional<QList<RefTarget>>> showRefPreview(QWidget *context,
                                                            QList<RefTarget> refs, QString query,
                                                            std::optional<QString> visitedNote);

} // namespace lumora
