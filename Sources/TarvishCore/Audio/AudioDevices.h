#pragma once

#include "TarvishCore/Platform/AudioHardware.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the system asks about audio devices, answered from the audio server on every call: nothing is
// cached or observed. Towards the rest of the system a device is its uid (the value stored as the
// microphone choice and in voice profiles); here it is also the server's number for it. No operation
// throws: what cannot be read is answered conservatively.
namespace tarvish::AudioDevices {

enum class Kind { builtIn, continuity, bluetooth, phoneApp, other };

std::string_view toString(Kind kind);
std::optional<Kind> kindFromString(std::string_view text);
std::string_view emoji(Kind kind);

struct Device {
    std::string uid;
    std::string name;
    Kind kind = Kind::other;

    const std::string& id() const { return uid; }
    bool continuity() const { return kind == Kind::continuity; }
    bool operator==(const Device&) const = default;
};

// Every input that has a channel, a uid and a name, in the server's order. Monitors of outputs are not
// inputs here: they carry what the outputs play.
std::vector<Device> inputs(AudioHardware& hardware);

// The device with this uid if it exists, else the default input (as inputOrDefault); none when neither
// can be found.
std::optional<Device> resolve(AudioHardware& hardware, const std::optional<std::string>& uid);

std::optional<std::string> builtInInputUID(AudioHardware& hardware);
std::optional<std::string> builtInOutputUID(AudioHardware& hardware);

// The input with this uid (monitors included) if it exists, else the default input, as the server
// describes it. A monitor is never taken as the default: a server without a microphone makes an
// output's monitor its default input.
std::optional<AudioDeviceRecord> inputOrDefault(AudioHardware& hardware, const std::optional<std::string>& uid);

// The server's number of the input whose uid is exactly this one, monitors included.
std::optional<std::uint32_t> deviceID(AudioHardware& hardware, const std::string& uid);

// About the device with this uid, or, when it is absent or not found, the default input.
bool isBluetoothInput(AudioHardware& hardware, const std::optional<std::string>& uid);
bool inputInUseElsewhere(AudioHardware& hardware, const std::optional<std::string>& uid);

// Whether another application is capturing audio (from any input), and which one when known.
struct Recording {
    bool inUse = false;
    std::optional<std::string> app;
    bool operator==(const Recording&) const = default;
};
Recording otherAppRecording(AudioHardware& hardware, const std::optional<std::string>& uid);

// The kind of a device from how the server says it is attached and what its active port leads to.
Kind kind(const AudioDeviceRecord& device);

} // namespace tarvish::AudioDevices
