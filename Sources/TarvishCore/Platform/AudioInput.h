#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tarvish {

// An input stream that could not be opened. `reason` is the audio server's, in English, for the log.
struct AudioInputError : UserFacingError {
    explicit AudioInputError(std::string reason);
    std::string reason;
};

// A running capture stream. Destroying it stops capture at once: samples still buffered are not
// delivered, and once the destructor has returned no handler runs again.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    // Whether an echo canceller of the server stands between the device and this stream.
    virtual bool cancelsEcho() const = 0;
    // The canceller did not run within the layer's bound when the stream was opened: until it does, what
    // the microphone says does not reach the stream.
    virtual bool cancellerLate() const = 0;
};

struct AudioInputHandlers {
    // Mono 32-bit float samples at 16,000 Hz, one chunk at a time, on the layer's audio thread. It must
    // return quickly and must not call into the audio layers.
    std::function<void(std::span<const float> chunk)> samples;
    // The stream ended by itself (the device went away, the server stopped it); on the layer's
    // notification queue, at most once.
    std::function<void()> stopped;
};

// Capture from the audio server's input devices. The server converts whatever the device delivers to
// mono at 16 kHz, so every stream speaks the system's one audio format.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Opens a stream on the input with this uid, delivering chunks of about `chunkSeconds`. With
    // `echoCancel` the stream records through the server's echo canceller for that input where the
    // server has or makes one (the stream says whether it does). The stream stays on that device (or its
    // canceller): it is never moved to another one. Throws AudioInputError.
    virtual std::unique_ptr<AudioInputStream> open(const std::string& deviceUID, double chunkSeconds, bool echoCancel,
                                                   AudioInputHandlers handlers) = 0;

    // Unloads the echo cancellers that an earlier run of this program loaded for its recordings and
    // left behind (it ended before it could unload them).
    virtual void removeLeftoverCancellers() = 0;

    // Why the server cannot cancel echo on a capture stream; none when it can.
    virtual std::optional<std::string> echoCancellationProblem() = 0;
};

AudioInput& systemAudioInput();

} // namespace tarvish
