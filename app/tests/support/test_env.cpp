#include "test_env.h"

#include "platform/platform.h"
#include "services/store_writer.h"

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
    // As at the end of a run: what the stores still hold back is written first.
    StoreWriter::writeAllNow();
    Platform::configure({m_dir.path(), m_origin, SecureBackend::Memory});
    Platform::resetForTests(true);
}

} // namespace lumora::test
