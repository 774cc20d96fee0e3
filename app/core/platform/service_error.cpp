/*
 * Builds the what() text once and caches it, so the returned pointer outlives the call.
 */
#include "service_error.h"

namespace lumora {

const char *ServiceError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = toString().toUtf8();
    return m_what.constData();
}

} // namespace lumora
