#pragma once

#include "TarvishCore/Platform/AudioOutputQueue.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

class PairingError : public UserFacingError {
public:
    enum class Reason { noSpeaker };
    explicit PairingError(Reason reason);
    Reason reason;
};

// Loops the pairing tone of one code on the built-in speaker: 0.1 s of silence, then the message,
// over and over until stopped.
class PairingTonePlayer {
public:
    using OutputChooser = std::function<std::optional<std::string>()>;

    // Builds the loop; plays nothing yet. `builtInOutputUID` gives the built-in output device to play
    // on, or nothing for the default output; `makeQueue` makes the platform's output queue.
    PairingTonePlayer(std::uint32_t code, float level, OutputChooser builtInOutputUID,
                      AudioOutputQueue::Factory makeQueue = AudioOutputQueue::create);
    // Stops first: the audio thread must not fill from a player that is gone.
    ~PairingTonePlayer();
    PairingTonePlayer(const PairingTonePlayer&) = delete;
    PairingTonePlayer& operator=(const PairingTonePlayer&) = delete;

    // Starts looping. Throws PairingError(noSpeaker) when no output can be opened or started.
    void start();
    // Stops at once; nothing when not playing. Where the loop stood is kept.
    void stop();

    bool playing() const { return queue_ != nullptr; }
    // The loop: 4,800 samples of silence and one message, 58,560 samples at 48 kHz.
    const std::vector<float>& samples() const { return samples_; }

private:
    void fill(std::span<float> buffer);

    std::unique_ptr<AudioOutputQueue> queue_;
    std::vector<float> samples_;
    std::size_t position_ = 0;
    std::mutex lock_; // guards position_ between the owner's thread and the audio thread
    OutputChooser builtInOutputUID_;
    AudioOutputQueue::Factory makeQueue_;
};

} // namespace tarvish
