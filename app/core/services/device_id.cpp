/*
 * Produces the installation's identifier and remembers it for the run. A well-formed stored text
 * wins, otherwise a new one is made and stored, and a time-based one stands in when storing is
 * impossible.
 */
#include "device_id.h"

#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "platform/secure_random.h"

#include <chrono>

#include <optional>

namespace lumora {

namespace {

const QString kKey = QStringLiteral("device_id");

// The reset hook is registered once, on first use; after it empties the value, the next value()
// reads the store again.
std::optional<QString> &known()
{
    static std::optional<QString> id;
    static const bool hooked = [] {
        Platform::addResetHook([] { id.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return id;
}

} // namespace

bool DeviceId::isWellFormed(const QString &id)
{
    // The size test comes first, so at(0) is not reached for an empty text.
    if (id.size() != 25 || id.at(0) != QLatin1Char('d'))
        return false;
    for (qsizetype i = 1; i < id.size(); ++i) {
        const QChar c = id.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))))
            return false;
    }
    return true;
}

QString DeviceId::value()
{
    if (known())
        return *known();
    auto &store = KeyValueStore::instance();
    if (store.isUsable()) {
        const auto stored = store.string(kKey);
        if (stored && isWellFormed(*stored)) {
            known() = *stored;
            return *known();
        }
        const QString made = QLatin1Char('d') + SecureRandom::text(24);
        // Remembered only once stored; a failed write falls through to the time-based identifier.
        if (store.setString(kKey, made)) {
            known() = made;
            return made;
        }
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    known() = QLatin1Char('d')
              + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return *known();
}

QCoro::Task<QString> DeviceId::get()
{
    co_return value();
}


} // namespace lumora
