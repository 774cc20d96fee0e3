/*
 * Finds the network module at run time, resolves its one exported factory and makes transports
 * from it. The lookup happens once per process, whereas each create() call asks the factory for a
 * new transport.
 */
#include "http_transport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace lumora {

namespace {

constexpr auto kModule = "lumora_http";
constexpr auto kFactory = "lumora_create_http_transport";

// Null when the module is missing; looked for once.
LumoraCreateHttpTransport factory(QString *problem)
{
    // Static like `found`, so that calls after the first failed lookup can still report why it
    // failed.
    static QString failure;
    static const LumoraCreateHttpTransport found = [] {
        const QString here = QCoreApplication::applicationDirPath();
        QStringList tried;
        for (const QString &dir : {here, QDir(here).filePath(QStringLiteral(".."))}) {
            // Destroying a QLibrary does not unload the library, so the resolved function stays
            // valid after this object goes out of scope.
            QLibrary library(QDir(dir).filePath(QLatin1String(kModule)));
            if (library.load()) {
                if (auto create = reinterpret_cast<LumoraCreateHttpTransport>(library.resolve(kFactory)))
                    return create;
            }
            tried << library.errorString();
        }
        failure = QStringLiteral("the network module is missing (%1)").arg(tried.join(QStringLiteral("; ")));
        qDebug().noquote() << "[HttpClient]" << failure;
        return LumoraCreateHttpTransport(nullptr);
    }();
    if (!found && problem)
        *problem = failure;
    return found;
}

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::create()
{
    QString problem;
    if (const LumoraCreateHttpTransport create = factory(&problem))
        return std::unique_ptr<HttpTransport>(create());
    throw HttpFailure(HttpFailure::Kind::Other, problem);
}

} // namespace lumora
