#pragma once

namespace tarvish {

// What the system lets the application do, read when asked.
struct Permissions {
    // Numbered as capture authorisations usually are; only `authorized` lets a dictation start.
    enum class Microphone { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    Microphone microphone = Microphone::notDetermined;
    bool accessibility = false;
    bool fnKeyFree = true; // the fn key has no desktop action of its own
    // A Wayland session: the key and the insertion reach X11 applications only.
    bool waylandSession = false;

    bool operator==(const Permissions&) const = default;
};

} // namespace tarvish
