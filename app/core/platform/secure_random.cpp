/*
 * Builds an identifier by drawing one character after another from a 36-character alphabet.
 */
#include "secure_random.h"

#include <QRandomGenerator>

namespace lumora::SecureRandom {

QString text(int length)
{
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    out.reserve(length);
    // QRandomGenerator::system() is the operating system's cryptographic source.
    auto *generator = QRandomGenerator::system();
    // bounded(36) gives 0 to 35, so the array's closing null is never drawn.
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(kAlphabet[generator->bounded(36)]));
    return out;
}

} // namespace lumora::SecureRandom
