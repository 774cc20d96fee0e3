#pragma once

#include <QtGlobal>

#include <functional>

namespace lumora {

// Runs `work` over [0, count) in slices spread over the processor's cores and returns when
// every slice is done. For pure work on independent elements (decoding stored records):
// `work` must touch nothing but its own slice.
void forEachSlice(qsizetype count, const std::function<void(qsizetype begin, qsizetype end)> &work);

} // namespace lumora
