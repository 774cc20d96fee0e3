/*
 * Builds a throw-away database with the import program, then runs the server program on it as a
 * child process. setRole() and command() start the same server program again for a moment, on the
 * same database file. Failures come back as text, and an empty string means success.
 */
#include "reference_service.h"

#include "fake_service.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

namespace lumora::test {

// The wait lets the process end before the temporary directory with its database is removed.
ReferenceService::~ReferenceService()
{
    // Its database is a throw-away copy, so there is nothing to shut down cleanly.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// Both programs are needed, as start() runs one after the other; their paths are fixed at build
// time.
bool ReferenceService::isBuilt()
{
    return QFileInfo::exists(QStringLiteral(LUMORA_SERVER_BIN))
           && QFileInfo::exists(QStringLiteral(LUMORA_IMPORT_BIN));
}

QString ReferenceService::start(const QStringList &books, const QString &tlsCert,
                                const QString &tlsKey)
{
    const QString db = m_dir.filePath(QStringLiteral("fixture.db"));
    QProcess import;
    import.start(QStringLiteral(LUMORA_IMPORT_BIN),
                 {QStringLiteral("--out"), db, QStringLiteral("--books"), books.join(QLatin1Char(','))});
    if (!import.waitForFinished(120000) || import.exitCode() != 0)
        return QStringLiteral("lumora-import failed: ") + QString::fromUtf8(import.readAllStandardError());

    // The server takes its port as an argument, so a free one is found first by binding and
    // releasing it.
    m_origin = FakeService::refusingOrigin();
    QStringList args{QStringLiteral("--db"), db, QStringLiteral("--port"), QString::number(m_origin.port())};
    // The key is passed on only along with a certificate; a key alone leaves the service on http.
    if (!tlsCert.isEmpty()) {
        args << QStringLiteral("--tls-cert") << tlsCert << QStringLiteral("--tls-key") << tlsKey;
        m_origin.setScheme(QStringLiteral("https"));
    }
    if (!m_updates.isEmpty())
        args << QStringLiteral("--updates") << m_updates;
    // The output is not read anywhere, so it is discarded instead of piling up in the QProcess
    // buffer.
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral(LUMORA_SERVER_BIN), args);
    if (!m_server.waitForStarted())
        return QStringLiteral("lumora-server did not start");
    // Ready once it accepts a connection.
    for (int i = 0; i < 100; ++i) {
        // A started process may not be listening yet. Each of the 100 rounds waits up to 100 ms
        // for a connection and then 50 ms more, so this gives up after about 15 seconds at most.
        // Only the TCP connection is tried, which works for https as well.
        QTcpSocket probe;
        probe.connectToHost(m_origin.host(), static_cast<quint16>(m_origin.port()));
        if (probe.waitForConnected(100))
            return {};
        QThread::msleep(50);
    }
    return QStringLiteral("the reference service did not answer on port %1").arg(m_origin.port());
}

QString ReferenceService::setRole(const QString &email, const QString &role)
{
    QProcess command;
    command.start(QStringLiteral(LUMORA_SERVER_BIN),
                  {QStringLiteral("--db"), m_dir.filePath(QStringLiteral("fixture.db")),
                   QStringLiteral("user"), QStringLiteral("role"), email, role});
    if (!command.waitForFinished(30000) || command.exitCode() != 0)
        return QStringLiteral("setting the role failed: ") + QString::fromUtf8(command.readAllStandardError());
    return {};
}

// The arguments follow the database option, and the run may take up to 30 seconds.
QString ReferenceService::command(const QStringList &args) const
{
    QProcess run;
    run.start(QStringLiteral(LUMORA_SERVER_BIN),
              QStringList{QStringLiteral("--db"), m_dir.filePath(QStringLiteral("fixture.db"))} + args);
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        return QStringLiteral("lumora-server failed: ") + QString::fromUtf8(run.readAllStandardError());
    return {};
}

} // namespace lumora::test
