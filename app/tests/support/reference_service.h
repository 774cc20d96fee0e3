#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace lumora::test {

// The real study service for end-to-end tests: a fixture database of a few books made with
// lumora-import, and lumora-server on a free loopback port, stopped when this goes away.
class ReferenceService
{
public:
    ReferenceService() = default;
    ~ReferenceService();

    static bool isBuilt();
    // Builds the fixture and starts the service; gives the reason when it could not. With a
    // certificate and its key the service speaks https (the origin says so).
    QString start(const QStringList &books, const QString &tlsCert = {},
                  const QString &tlsKey = {});
    QUrl origin() const { return m_origin; }
    // Gives an account a role ("user", "editor", "admin") while the service runs.
    QString setRole(const QString &email, const QString &role);
    // Runs the service's command line on its database ("user role EMAIL admin"); gives the
    // reason when it failed.
    QString command(const QStringList &args) const;
    // The release folder the service offers updates from; set before start().
    void setUpdatesDir(const QString &dir) { m_updates = dir; }

private:
    QString m_updates;
    QTemporaryDir m_dir;
    QProcess m_server;
    QUrl m_origin;
};

} // namespace lumora::test
