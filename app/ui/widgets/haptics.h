#pragma once

namespace lumora {

// A desktop has no haptic motor; the calls stay so that the screens read as they act.
struct Haptics
{
    static void light() {}
    static void selection() {}
};

} // namespace lumora
