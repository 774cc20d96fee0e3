#pragma once

#include <QTemporaryDir>
#include <QUrl>

namespace lumora::test {

// One test case's world: an empty temporary data folder, an in-memory secure store and the
// given service origin, with every shared instance's state forgotten. Never the user's own
// folder or keyring.
class TestEnv
{
public:
    explicit TestEnv(const QUrl &origin = QUrl(QStringLiteral("http://127.0.0.1:9")));
    ~TestEnv();

    QString dataDir() const { return m_dir.path(); }
    // Keeps the data folder and forgets the instances, as a restart of the program would.
    void restart();

private:
    QTemporaryDir m_dir;
    QUrl m_origin;
};

} // namespace lumora::test
