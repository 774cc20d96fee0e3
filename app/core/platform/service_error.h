#pragma once

#include <QString>

#include <exception>

namespace lumora {

// Every client of the study service fails with one of these; screens turn `code()` into a
// localised message.
class ServiceError : public std::exception
{
public:
    explicit ServiceError(QString code, QString message = {})
        : m_code(std::move(code))
        , m_message(std::move(message))
    {}

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    virtual QString kind() const = 0;
    QString toString() const { return kind() + QLatin1Char('(') + m_code + QLatin1Char(')'); }
    const char *what() const noexcept override;

private:
    QString m_code;
    QString m_message;
    mutable QByteArray m_what;
};

#define LUMORA_SERVICE_ERROR(Name)                                                                 \
    class Name : public ServiceError                                                               \
    {                                                                                              \
    public:                                                                                        \
        using ServiceError::ServiceError;                                                          \
        QString kind() const override { return QStringLiteral(#Name); }                            \
    };

LUMORA_SERVICE_ERROR(SearchException)
LUMORA_SERVICE_ERROR(DocsError)
LUMORA_SERVICE_ERROR(KnowError)
LUMORA_SERVICE_ERROR(AdminError)
LUMORA_SERVICE_ERROR(AuthException)
// A synchronisation pass that could not finish: "network" or "server".
LUMORA_SERVICE_ERROR(SyncError)

#undef LUMORA_SERVICE_ERROR

} // namespace lumora
