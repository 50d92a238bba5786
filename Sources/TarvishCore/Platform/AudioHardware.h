#pragma once

#include "TarvishCore/Platform/AudioWatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

enum class AudioDirection { input, output };

// One device as the audio server describes it at the moment of the query.
struct AudioDeviceRecord {
    std::uint32_t id = 0;     // the server's number for the device while it exists
    std::string uid;          // the device's stable name; empty when unreadable
    std::string name;         // its human-readable name; empty when unreadable
    std::uint32_t channels = 0;
    double sampleRate = 0;    // Hz; 0 when unknown
    std::string bus;          // how it is attached ("pci", "usb", "bluetooth", ...); empty when not reported
    std::string formFactor;   // "internal", "headset", "webcam", ...; empty when not reported
    std::string portType;     // what its active port leads to: "speaker", "headphones", "mic", "headset",
                              // "hdmi", "displayport", "line", ...; empty when not reported
    bool monitor = false;     // an input that carries what an output plays
    bool running = false;     // some stream, of any process, is using the device now
    double latency = 0;       // seconds of buffering the device is configured for; 0 when unknown
    std::optional<bool> muted;   // absent when the device has no mute control
    std::optional<float> volume; // the loudest channel, 1 = nominal (above when amplified); absent when unreadable
    std::vector<float> channelVolumes; // each channel's level, in the device's channel order; empty when unreadable
};

// A recording stream of some process, as the audio server lists it.
struct CaptureStreamRecord {
    std::optional<std::int32_t> pid; // absent for the server's own streams and unknown clients
    std::string application;         // the client's application identifier, else its program name; may be empty
    bool running = false;            // capturing now (not paused)
    bool ofOutput = false;           // records what an output plays (a level meter, a desktop recorder)
};

// The devices of the audio server and their controls. Every call asks the server afresh and may be
// made from any thread except from inside a notification of an audio stream's samples. An unreachable
// server reads as no devices, no default, no stream list and failed writes. Calls wait on the server:
// the application makes them from a worker, never from its GUI thread.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // In the server's order.
    virtual std::vector<AudioDeviceRecord> devices(AudioDirection direction) = 0;
    // The uid of the default device.
    virtual std::optional<std::string> defaultDevice(AudioDirection direction) = 0;
    // None when the list cannot be read.
    virtual std::optional<std::vector<CaptureStreamRecord>> captureStreams() = 0;

    // Whether the write was accepted.
    virtual bool setMuted(std::uint32_t outputID, bool muted) = 0;
    // Levels run from 0 (silent) through 1 (the device's normal level) to this, the server's loudest.
    static constexpr float loudestLevel = 32767.0f;
    // Each channel's level in the device's channel order; a single level is given to every channel.
    // Refused (false) for another number of levels than the device's channels, or a level out of range.
    virtual bool setVolume(std::uint32_t outputID, const std::vector<float>& levels) = 0;

    // Whether the server answers: false once it kept a request waiting past the layer's bound (it is
    // hung, or stopped), until it answers again. Meanwhile every call fails at once.
    virtual bool isAnswering() = 0;

    // `changed` runs, on a notification queue of the layer, after something about the output changed
    // (its mute control among other things); none when the server is unreachable.
    virtual std::unique_ptr<AudioWatch> watchOutput(std::uint32_t outputID, std::function<void()> changed) = 0;
    // `changed` runs, on the notification queue, after the default input became another device.
    virtual std::unique_ptr<AudioWatch> watchDefaultInput(std::function<void()> changed) = 0;
};

// The process's audio server (PulseAudio, also as served by PipeWire), connected on first use.
AudioHardware& systemAudioHardware();

} // namespace tarvish
