#pragma once

#include <QString>

namespace lumora {

// Identifiers drawn from the system's secure generator.
namespace SecureRandom {

// `length` characters, each from 0-9 and a-z.
QString text(int length);

} // namespace SecureRandom

} // namespace lumora
