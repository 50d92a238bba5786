#pragma once

namespace tarvish {

class AudioHardware;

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

// Linux gates no microphone: recording is authorised when there is an input to record from. A monitor
// of an output is none: it carries what the output plays.
Permissions::Microphone microphonePermission(AudioHardware& audio);

} // namespace tarvish
