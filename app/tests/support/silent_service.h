#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace lumora::test {

// A loopback HTTP server that takes every request and never answers, on the test's own
// thread: a request to it stays pending until the client gives it up, which the server sees
// as the connection closing.
class SilentService : public QObject
{
    Q_OBJECT
public:
    SilentService();

    QUrl origin() const;
    // The paths of the requests received so far, in order.
    QStringList paths() const;
    // How many connections whose request asked for `path` the client has closed.
    int closed(const QString &path) const;
    int received(const QString &path) const;

private:
    struct Connection
    {
        QString path;
        bool closed = false;
    };

    QTcpServer m_server;
    QList<Connection> m_connections;
};

} // namespace lumora::test
