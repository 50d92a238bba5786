#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Engine/HelperProcess.h"
#include "TarvishCore/Engine/SpeechClient.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

// The application's client of corvane-engine. It starts the helper on the first request that needs
// it, sends the requests one at a time on its serial queue, retries a failed exchange once on a newly
// started helper (audio included), keeps the footprint the helper last reported, and stops the helper
// on demand or when it has been idle long enough. Every wait for the helper is bounded: a transcription
// by the length of the audio still to recognise (see answerBound), renewed by each frame of progress,
// every other request by the reply limit; a helper that does not answer within it counts as failed. Asynchronous results are delivered on the
// executor given at creation; progress handlers run on the client's queue.
class RemoteEngine final : public SpeechClient {
public:

    struct Readiness {
        bool sense = false;
        bool whisper = false;
        bool operator==(const Readiness&) const = default;
    };

    // Footprint in MiB above which a helper counts as heavy, and the idle seconds after which a heavy
    // helper is released when the caller's limit is longer.
    static constexpr std::int64_t heavyMB = 500;
    static constexpr double heavyIdle = 30;
    // How long the client waits for the reply to a request other than a transcription: longer than any
    // real load of the second model.
    static constexpr std::chrono::seconds replyLimit{900};
    // How long a transcription's helper may go without a frame while `audioSeconds` of the recording
    // remain: the floor plus a tenfold margin on the recognizer's speed, three times that with
    // isolation, which runs beside recognition and may recognise the cleaned audio again. A helper that
    // still loads its model says so every few seconds.
    static constexpr std::chrono::seconds answerFloor{15};
    static constexpr double secondsPerAudioSecond = 0.5;
    static constexpr double isolatingSecondsPerAudioSecond = 1.5;
    static std::chrono::milliseconds answerBound(double audioSeconds, bool isolating);
    // The longest a wait for the secondary recognizer holds up the other requests.
    static constexpr std::chrono::milliseconds secondarySlice{50};

    // "corvane-engine" in the folder of the running program's executable.
    static std::filesystem::path bundled();

    // What the client runs on: its clock, the serial queue of its exchanges, the executor of the
    // one-second termination checks, and the reply limit.
    struct Context {
        Clock& clock;
        Executor& queue;
        Executor& background;
        std::chrono::milliseconds replyLimit;
    };

    // Over the system clock, its own queue "corvane.remote-engine" and a background queue of its own.
    RemoteEngine(std::filesystem::path executable, Executor& delivery);
    RemoteEngine(std::filesystem::path executable, Executor& delivery, Context context);
    // Stops the helper without waiting for its answers: a request being answered and every request still
    // queued fail. The queue's tasks must have finished (the own queue drains itself).
    ~RemoteEngine() override;
    RemoteEngine(const RemoteEngine&) = delete;
    RemoteEngine& operator=(const RemoteEngine&) = delete;

    // A dictation is in progress; writing it also counts as a use.
    bool inUse() const;
    void setInUse(bool inUse);
    bool isRunning() const override;

    // Fire and forget: queued "load".
    void warmUp(bool whisper, bool isolate) override;
    // Waits on the helper ("wait") until the primary recognizer (and, when wanted, the secondary one) is
    // loaded or `timeout` seconds have passed, so that readiness follows the load at once; delivers the
    // last answer, (false, false) when none came. While the primary recognizer loads the helper
    // answers nothing else, which costs little as a dictation needs it anyway; that wait lasts as long
    // as the load, past the timeout when the load takes longer. The secondary load is waited for in
    // slices of `secondarySlice`, between which other requests go. After a failed load or without a
    // helper the next wait comes a second later.
    void waitLoaded(bool whisper, double timeout, std::function<void(Readiness)> completion);
    // `device` set means isolation against its voice profile, prepared by the isolation session
    // `session` when given; `progress` receives the helper's stages. Fails with the exchange's failure
    // or EngineIPC::IPCError::helperFailed.
    using SpeechClient::transcribe;
    void transcribe(Recording samples, bool whisper, double whisperGrace, std::optional<std::string> device,
                    std::optional<std::string> session, ProgressHandler progress,
                    std::function<void(Outcome<Transcription>)> completion) override;
    // The enrolled seconds. Fails with the exchange's failure or EngineIPC::IPCError::helperFailed.
    void enroll(std::vector<float> samples, std::string device, std::string name,
                std::function<void(Outcome<double>)> completion);
    // Whether a voice profile was made; never fails.
    void learn(std::vector<float> samples, std::string device, std::string name, std::function<void(bool)> completion);
    // Fire and forget; no request at all for an empty chunk.
    void isolationStart(std::string session, std::string device) override;
    void isolationFeed(std::string session, std::vector<float> samples) override;
    void isolationCancel(std::string session) override;

    // Stops a helper unused for `limit` seconds (30 when it is heavy and the limit is longer), unless a
    // dictation is in progress. Returns whether it was stopped.
    bool stopIfIdle(double limit);
    // Sends "quit" (after the request being written), closes the pipe and terminates the helper if it
    // still runs one second later and is not answering a request.
    // Returns whether there was a helper.
    bool stop();

private:
    using ProgressFrames = std::function<void(const nlohmann::json& frame)>;
    // The samples of a request's audio frames, sent from where they are.
    using Audio = std::optional<std::span<const float>>;
    // What bounds a transcription's waits: the seconds of its audio and whether it isolates.
    struct Pace {
        double seconds = 0;
        bool isolating = false;
    };
    using Bound = std::optional<Pace>; // nothing: the reply limit

    RemoteEngine(std::filesystem::path executable, Executor& delivery, std::unique_ptr<SerialQueue> queue,
                 std::unique_ptr<SerialQueue> background);

    // One exchange, retried once on a new helper. Throws the failure of the second attempt.
    nlohmann::json request(const nlohmann::json& control, Audio audio, const ProgressFrames& progress,
                           Bound bound = std::nullopt);
    nlohmann::json exchange(const nlohmann::json& control, Audio audio, const ProgressFrames& progress, Bound bound);
    // The bound of the wait after a transcription's progress frame.
    static std::chrono::milliseconds nextBound(const nlohmann::json& frame, Pace pace);
    std::shared_ptr<HelperProcess> handles();
    std::shared_ptr<HelperProcess> start();
    // Checks once a second; a helper told to quit in the middle of a request is left to answer it.
    void terminateWhenAnswered(std::shared_ptr<HelperProcess> process);
    // Queued; its reply and failure are dropped.
    void fireAndForget(nlohmann::json control, std::optional<std::vector<float>> audio = std::nullopt);
    // One wait of waitLoaded, then the next until ready or the deadline; `last` is the previous answer.
    void awaitLoad(bool whisper, Clock::TimePoint deadline, std::optional<Readiness> last,
                   std::function<void(Readiness)> completion);
    // Runs `action` on `executor` after `delay`, keeping the timer until it has run; nothing once the
    // client is being destroyed.
    void after(Clock::Duration delay, Executor& executor, Task action);
    void touch();

    const std::filesystem::path executable_;
    Executor& delivery_;
    std::unique_ptr<SerialQueue> ownQueue_;
    std::unique_ptr<SerialQueue> ownBackground_;
    Clock& clock_;
    Executor& queue_;
    Executor& background_;
    const std::chrono::milliseconds replyLimit_;

    mutable std::mutex lock_; // guards every field below
    std::shared_ptr<HelperProcess> process_;
    std::shared_ptr<HelperProcess> exchanging_; // the helper a request is being exchanged with
    Clock::TimePoint lastUse_;
    bool dictating_ = false;
    std::int64_t footprint_ = 0;
    bool closing_ = false; // the destructor has begun: no new timers
    std::vector<std::pair<std::unique_ptr<Timer>, std::shared_ptr<bool>>> timers_; // with "has run" flags
};

} // namespace tarvish
