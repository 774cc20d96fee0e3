#pragma once

#include "platform/observable.h"

namespace lumora {

// Whether the Read tab shows the documents library (true) or the Bible (false). Not stored:
// every start shows the Bible.
class LibraryMode
{
public:
    static Observable<bool> &docs();
};

} // namespace lumora
