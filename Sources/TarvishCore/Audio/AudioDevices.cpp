#include "TarvishCore/Audio/AudioDevices.h"

#include "TarvishCore/Support/EnumNames.h"

#include <algorithm>
#include <unistd.h>

namespace tarvish::AudioDevices {

namespace {

constexpr EnumNames<Kind, 5> kindNames{{{
    {Kind::builtIn, "builtIn"},
    {Kind::continuity, "continuity"},
    {Kind::bluetooth, "bluetooth"},
    {Kind::phoneApp, "phoneApp"},
    {Kind::other, "other"},
}}};

// The product's own processes, under the current and the earlier identity.
constexpr std::string_view ownApplicationPrefixes[] = {"app.corvane.", "app.tarvish."};

std::optional<AudioDeviceRecord> find(const std::vector<AudioDeviceRecord>& devices, const std::string& uid) {
    auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return device.uid == uid; });
    if (found == devices.end()) return std::nullopt;
    return *found;
}

bool describable(const AudioDeviceRecord& device) {
    return device.channels > 0 && !device.uid.empty() && !device.name.empty();
}

} // namespace

std::string_view toString(Kind kind) { return kindNames.name(kind); }
std::optional<Kind> kindFromString(std::string_view text) { return kindNames.parse(text); }

std::string_view emoji(Kind kind) {
    switch (kind) {
    case Kind::builtIn: return "\U0001F4BB";
    case Kind::continuity: return "\U0001F4F7";
    case Kind::bluetooth: return "\U0001F3A7";
    case Kind::phoneApp: return "\U0001F4F1";
    case Kind::other: break;
    }
    return "\U0001F399\uFE0F";
}

Kind kind(const AudioDeviceRecord& device) {
    if (device.bus == "bluetooth") return Kind::bluetooth;
    // A monitor's or a television's link is never the machine's own, whichever card it hangs off.
    if (device.portType == "hdmi" || device.portType == "displayport" || device.portType == "tv") return Kind::other;
    if (device.formFactor == "internal") return Kind::builtIn;
    // Sound hardware on the main board (a PCI sound card, a system-on-chip codec) through its speakers,
    // headphone jack or microphones; a capture card's line input or a digital link is not.
    static constexpr std::string_view ownPorts[] = {"speaker", "headphones", "headset", "handset", "earpiece", "mic"};
    const bool onTheBoard = device.bus == "pci" || device.bus == "platform";
    if (onTheBoard && std::find(std::begin(ownPorts), std::end(ownPorts), device.portType) != std::end(ownPorts))
        return Kind::builtIn;
    return Kind::other;
}

std::optional<AudioDeviceRecord> inputOrDefault(AudioHardware& hardware, const std::optional<std::string>& uid) {
    const auto devices = hardware.devices(AudioDirection::input);
    if (uid)
        if (auto device = find(devices, *uid)) return device;
    auto fallback = hardware.defaultDevice(AudioDirection::input);
    if (!fallback) return std::nullopt;
    auto device = find(devices, *fallback);
    // A server without a microphone makes an output's monitor the default input; that is no microphone.
    if (device && device->monitor) return std::nullopt;
    return device;
}

std::vector<Device> inputs(AudioHardware& hardware) {
    std::vector<Device> found;
    for (const auto& device : hardware.devices(AudioDirection::input))
        if (!device.monitor && describable(device)) found.push_back({device.uid, device.name, kind(device)});
    return found;
}

std::optional<Device> resolve(AudioHardware& hardware, const std::optional<std::string>& uid) {
    auto device = inputOrDefault(hardware, uid);
    if (!device || device->uid.empty() || device->name.empty()) return std::nullopt;
    return Device{device->uid, device->name, kind(*device)};
}

std::optional<std::string> builtInInputUID(AudioHardware& hardware) {
    for (const auto& device : inputs(hardware))
        if (device.kind == Kind::builtIn) return device.uid;
    return std::nullopt;
}

std::optional<std::string> builtInOutputUID(AudioHardware& hardware) {
    for (const auto& device : hardware.devices(AudioDirection::output)) {
        if (kind(device) != Kind::builtIn || device.channels == 0) continue;
        if (device.uid.empty()) return std::nullopt;
        return device.uid;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> deviceID(AudioHardware& hardware, const std::string& uid) {
    auto device = find(hardware.devices(AudioDirection::input), uid);
    if (!device) return std::nullopt;
    return device->id;
}

bool isBluetoothInput(AudioHardware& hardware, const std::optional<std::string>& uid) {
    auto device = inputOrDefault(hardware, uid);
    return device && kind(*device) == Kind::bluetooth;
}

bool inputInUseElsewhere(AudioHardware& hardware, const std::optional<std::string>& uid) {
    auto device = inputOrDefault(hardware, uid);
    return device && device->running;
}

Recording otherAppRecording(AudioHardware& hardware, const std::optional<std::string>& uid) {
    auto streams = hardware.captureStreams();
    if (!streams) return {inputInUseElsewhere(hardware, uid), std::nullopt};
    const std::int32_t ownPID = ::getpid();
    for (const auto& stream : *streams) {
        // Recording an output (a level meter, a desktop recorder) is not recording the user.
        if (!stream.running || stream.ofOutput || stream.pid == ownPID) continue;
        if (stream.application.empty()) {
            // The server's own streams (a loopback, a filter) belong to no application.
            if (!stream.pid) continue;
            return {true, "pid " + std::to_string(*stream.pid)};
        }
        bool own = std::any_of(std::begin(ownApplicationPrefixes), std::end(ownApplicationPrefixes),
                               [&](std::string_view prefix) { return stream.application.starts_with(prefix); });
        if (!own) return {true, stream.application};
    }
    return {};
}

} // namespace tarvish::AudioDevices
