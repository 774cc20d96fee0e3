/*
 * Accepts connections and reads the requests but sends no answer, so a client stays waiting until
 * it gives up. Each connection leaves a record of its path and of whether it was closed, and the
 * counting methods read those records. It works through signals, so the event loop of its thread
 * has to run for anything to be noticed.
 */
#include "silent_service.h"

#include <QTcpSocket>

#include <memory>

namespace lumora::test {

SilentService::SilentService()
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // The handlers keep an index, not a pointer, because appending may move the records.
            // Entries are not removed, so the index stays valid.
            const qsizetype index = m_connections.size();
            m_connections.append(Connection());
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, index, request] {
                request->append(socket->readAll());
                // "GET /path?query HTTP/1.1": the path once the first line is in.
                const qsizetype end = request->indexOf("\r\n");
                // The request may arrive in pieces, so nothing happens until the first line is
                // complete; once the path is known, later data changes nothing.
                if (end < 0 || !m_connections[index].path.isEmpty())
                    return;
                const QList<QByteArray> words = request->left(end).split(' ');
                if (words.size() >= 2)
                    m_connections[index].path = QUrl(QString::fromLatin1(words[1])).path();
            });
            // Only the socket goes; its record stays, so closed() can still count it.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
                m_connections[index].closed = true;
                socket->deleteLater();
            });
        }
    });
}

QUrl SilentService::origin() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

// In order of connection, with repeats; connections without a complete request line are left out.
QStringList SilentService::paths() const
{
    QStringList out;
    for (const Connection &c : m_connections)
        if (!c.path.isEmpty())
            out << c.path;
    return out;
}

int SilentService::closed(const QString &path) const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += c.path == path && c.closed;
    return n;
}

// Includes closed connections, so the difference from closed() is the number still open.
int SilentService::received(const QString &path) const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += c.path == path;
    return n;
}

} // namespace lumora::test
