/*
 * Holds one process-wide observable flag, created as false on first use.
 */
#include "library_mode.h"

namespace lumora {

Observable<bool> &LibraryMode::docs()
{
    static Observable<bool> value(false);
    return value;
}

} // namespace lumora
