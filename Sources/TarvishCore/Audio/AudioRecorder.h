#pragma once

#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/SerialQueue.h"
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

struct RecorderError : UserFacingError {
    enum class Case { noInput };
    explicit RecorderError(Case which);
    Case which;
};

// Records one utterance at a time and hands it over as mono 32-bit float samples at 16,000 Hz. While
// recording it reports a loudness level at most every 33 ms, keeps the loudest sample seen, and lets the
// owner read the samples captured so far.
//
// Normally it captures from the chosen input, or from the default input and follows it when the
// default changes; a stream that stops by itself (the device went away) is opened again, on the
// default input when the chosen one is gone. With echo cancellation (or when asked) it captures from
// the input as it is at the start, without following anything. Or the owner pushes the samples in
// itself (the paired phone). The owner calls start, startExternal and stop one at a time, each from
// one thread at a time: start waits on the audio server, so the application starts it on its desktop
// worker and stops it on its main thread.
class AudioRecorder {
public:
    static constexpr int maxSeconds = 7200;
    static constexpr std::size_t maxSamples = std::size_t{maxSeconds} * 16000;

    AudioRecorder(AudioHardware& hardware, AudioInput& input, Executor& mainThread,
                  const Clock& clock = SystemClock::shared());
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Receives the level, 0 to 1, on the main thread; an empty handler receives nothing. May be changed
    // while samples arrive on another thread; a level reported just before the change may still reach
    // the handler it replaced.
    void setLevelHandler(std::function<void(float level)> handler);
    // Hears each run of samples as the recording keeps it (16-bit, as kept), every one and in order, on
    // the thread that delivers them, an audio callback: it may only hand them on. Nothing reaches it
    // after the stop that ends the recording; an empty tap hears nothing.
    using Tap = std::function<void(std::span<const std::int16_t> kept)>;
    void setTap(Tap tap);

    // Ends any capture still running, empties the recording and starts capturing; absent `deviceUID`
    // means the default input. Returns once capture runs. Throws RecorderError (no input), or on the
    // echo-cancelling way the AudioInputError of the stream.
    void start(const std::optional<std::string>& deviceUID, bool echoCancel, bool useEngine);
    // Ends any device capture and empties the recording; samples then come from appendExternal.
    void startExternal();
    // A batch of 16 kHz mono samples, from any thread.
    void appendExternal(std::span<const float> samples);

    // The samples from `from` to the end; empty when `from` is at or beyond the end.
    std::vector<float> samples(std::size_t from) const;
    // Ends the recording and hands it over; `peak` keeps its value. Returns at once: the streams close
    // soon after, on the recorder's own queue.
    std::vector<float> stop();
    float peak() const;
    // Whether the capture that runs, or ran last, records through an echo canceller; asked as start
    // and stop are.
    bool isCancellingEcho() const { return cancellingEcho_; }
    // ... and whether its canceller did not run yet when the capture began (the first words may be lost).
    bool isCancellerLate() const { return cancellerLate_; }

    static bool isDigitalSilence(float peak) { return peak < 0.000001f; }

private:
    // Closes the streams on the control queue: endCapture without waiting, stopCapture once they are.
    void endCapture();
    void stopCapture();
    void startEchoCancelling(const std::optional<std::string>& deviceUID, bool echoCancel);
    // The following run on the control queue.
    void openQueue();
    void reopenQueue();
    void queueStopped(std::uint64_t generation);
    void defaultInputChanged();

    void append(std::span<const float> chunk);

    AudioHardware& hardware_;
    AudioInput& input_;
    Executor& mainThread_;
    const Clock& clock_;

    // The following change only on the control queue.
    std::unique_ptr<AudioInputStream> queue_;
    std::optional<std::string> queueUID_;
    bool stoppingQueue_ = false;
    std::uint64_t queueGeneration_ = 0;
    std::unique_ptr<AudioWatch> defaultListener_;

    // The echo-cancelling stream; changes only in start and stop.
    std::unique_ptr<AudioInputStream> engine_;
    bool cancellingEcho_ = false;
    bool cancellerLate_ = false;

    mutable std::mutex lock_; // guards recording_, samples_, tap_ and peakValue_
    bool recording_ = false; // from a start to the stop: what arrives outside is not kept
    std::vector<std::int16_t> samples_;
    Tap tap_;
    float peakValue_ = 0;
    std::optional<Clock::TimePoint> lastLevel_; // only the thread that appends touches it
    mutable std::mutex levelLock_; // guards levelHandler_, read by the thread that appends
    std::function<void(float level)> levelHandler_;

    // Declared last, so destroyed first: tasks still queued run while everything above exists.
    SerialQueue control_{"corvane.mic.control"};
};

} // namespace tarvish
