#include "test_env.h"

#include "platform/platform.h"

namespace lumora::test {

TestEnv::TestEnv(const QUrl &origin)
    : m_origin(origin)
{
    Platform::configure({m_dir.path(), m_origin, SecureBackend::Memory});
    Platform::resetForTests();
}

TestEnv::~TestEnv() = default;

void TestEnv::restart()
{
    Platform::configure({m_dir.path(), m_origin, SecureBackend::Memory});
    Platform::resetForTests(true);
}

} // namespace lumora::test
