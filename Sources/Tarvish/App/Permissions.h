#pragma once

namespace tarvish {

// What the system lets the application do, read when asked.
struct Permissions {
    // Numbered as capture authorisations usually are; only `authorized` lets a dictation start.
    enum class Microphone { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    Microphone microphone = Microphone::notDetermined;
    bool accessibility = false;
    bool fnKeyFree = true; // the fn key has no desktop action of its own

    bool operator==(const Permissions&) const = default;
};

} // namespace tarvish
