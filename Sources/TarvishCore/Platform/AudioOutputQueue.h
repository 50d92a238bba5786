#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tarvish {

// A playback stream of mono 32-bit float samples in the manner of an output audio queue: the system
// asks for buffers on a thread of the queue's own, named after its label, and the owner's fill
// function writes every sample of each.
class AudioOutputQueue {
public:
    struct Format {
        double sampleRate;
        std::size_t bufferFrames; // samples per buffer
        std::size_t bufferCount;  // buffers queued ahead of what is playing
    };
    using Fill = std::function<void(std::span<float> buffer)>;
    using Factory = std::function<std::unique_ptr<AudioOutputQueue>(const std::string& label, const Format& format, Fill fill)>;

    virtual ~AudioOutputQueue() = default;

    // Plays on the output device with this identifier instead of the default one; false when there is
    // no such device, and the default output stays.
    virtual bool setDevice(const std::string& uid) = 0;
    // Fills the first buffers and starts playing; false when playback cannot start.
    virtual bool start() = 0;
    // Stops at once, dropping what was queued; no fill runs after it returns. Nothing when not playing.
    virtual void stop() = 0;

    // The platform's queue, or nothing when no output can be opened (no sound server, no device).
    static std::unique_ptr<AudioOutputQueue> create(const std::string& label, const Format& format, Fill fill);
};

} // namespace tarvish
