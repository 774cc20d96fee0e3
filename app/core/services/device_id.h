#pragma once

#include <QCoro/QCoroTask>

#include <QString>

namespace lumora {

// The anonymous, stable identifier of this installation ("d" and 24 characters of 0-9a-z),
// stored under "device_id". When the store cannot be used, the run gets "d" and its start time
// in microseconds, not stored.
class DeviceId
{
public:
    static QCoro::Task<QString> get();
    // The same, for callers that cannot wait (it never waits on anything today).
    static QString value();
    static bool isWellFormed(const QString &id);
};

} // namespace lumora
