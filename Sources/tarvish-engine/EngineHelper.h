#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Engine/EngineIPC.h"
#include "TarvishCore/Engine/EngineHost.h"
#include "TarvishCore/Isolation/IsolationSession.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// The request loop of corvane-engine: reads one request at a time from the application, answers it
// with zero or more progress frames and one reply, and exits (status 0) when its input ends, a frame
// is malformed or oversized, or it is told to quit. Model work runs on background threads while the
// loop waits; every frame is written under one lock, so progress frames from those threads and
// replies never interleave. Nothing it starts outlives it: a request's work is joined before its reply,
// and the helper's end waits for its isolation sessions (and the host's for its loads) before the
// process exits.
class EngineHelper {
public:
    // The start-up of the helper program over the default model folder, with these model loaders.
    // Never returns.
    [[noreturn]] static void serve(EngineHost::Loaders loaders);

    // How long the second recognizer may take beyond the start of a recognition before the reply goes
    // without its transcript. The wait for it is announced by a "second" frame, which renews the
    // client's bound for as long as the wait can last.
    static constexpr std::chrono::seconds secondaryBudget{120};
    // While a transcription waits for its models, a "load" frame goes this often, so that the client
    // tells a helper that loads from one that has stopped.
    static constexpr std::chrono::seconds loadBeat{2};

    // `input` and `output` are the ends of the pipes; `host` loads the models of `models`.
    EngineHelper(int input, int output, ModelManager models, EngineHost& host,
                 std::chrono::milliseconds secondaryBudget = EngineHelper::secondaryBudget);
    // Cancels the open isolation sessions and waits until they and the sessions let go have ended.
    ~EngineHelper();
    EngineHelper(const EngineHelper&) = delete;
    EngineHelper& operator=(const EngineHelper&) = delete;

    // Serves requests until the input ends, a frame cannot be read or the helper is told to quit.
    void run();
    // Dispatches one request by its "op"; throws EndOfService where the helper must end.
    void handle(const nlohmann::json& request);
    // Where serving ends: the end of the input, a frame that cannot be read, or "quit".
    struct EndOfService {};
    // Adds "mem" (replacing any) and writes the frame; from any thread; a write failure is ignored.
    void reply(nlohmann::json frame);

    // The largest recording the helper accepts in one audio frame.
    static constexpr std::size_t maxAudioSamples = EngineIPC::frameSamples;
    // The longest recording a transcription accepts in several frames: the recorder's limit.
    static constexpr std::size_t maxRecordingSamples = AudioRecorder::maxSamples;
    // The longest recording used for learning: 60 seconds.
    static constexpr std::size_t maxLearningSamples = 960'000;
    // The largest audio buffer kept for the next request: 5 minutes. A larger one is let go once its
    // request is answered, so that one long dictation does not weigh on the helper until it stops.
    static constexpr std::size_t keptAudioSamples = 4'800'000;

private:
    struct Transcripts {
        Transcript primary;
        std::optional<Transcript> secondary;
    };
    struct Isolated {
        std::vector<float> audio;
        VoiceIsolation::Decision decision;
        bool prepared = false; // from the session fed while recording
    };

    // The audio that follows a request, in audio_ until the next one is read: one frame, or with
    // "samples" that many samples in as many frames as they take. Throws EndOfService when it does not
    // arrive whole or holds more than maxAudioSamples (maxRecordingSamples in several frames).
    std::span<const float> readAudio(const nlohmann::json& request);
    bool readRecording(std::size_t samples);
    // Returns the audio buffer's memory to the system.
    void releaseAudio();

    void load(const nlohmann::json& request);
    void status();
    void wait(const nlohmann::json& request);
    void enroll(const nlohmann::json& request);
    void learn(const nlohmann::json& request);
    void isoStart(const nlohmann::json& request);
    void isoFeed(const nlohmann::json& request);
    void isoCancel(const nlohmann::json& request);
    void transcribe(const nlohmann::json& request);

    // Both recognizers at once on the recording; a failed primary recognition gives empty text, and the
    // second transcript is left out when it fails or is not ready within the budget. The primary runs on
    // the calling thread: on a new thread per request the speech runtime set up its working memory
    // again every time, which made recognition in the helper about a third slower.
    // With progress, a "part" frame at the start and after each segment, and a "second" frame before
    // the wait for the second transcript.
    Transcripts recognize(std::span<const float> recording, const EngineHost::Recognizers& recognizers, bool progress);
    // The host's recognizers, with a "load" frame every loadBeat while they are being loaded.
    EngineHost::Recognizers awaitRecognizers(bool whisper, double whisperGrace, bool progress);
    // Recognition of the unprocessed recording beside isolation of it (by the session when it can serve
    // the recording, else by the isolator), with the "asr" and "voice" progress frames.
    std::pair<std::optional<Isolated>, Transcripts> isolate(std::span<const float> recording,
                                                            const EngineHost::Recognizers& recognizers,
                                                            const VoiceProfile& profile, IsolationSession* session,
                                                            bool progress);
    std::optional<Isolated> isolateOnly(std::span<const float> recording, const VoiceProfile& profile,
                                        IsolationSession* session);
    void sendProgress(bool progress, const char* stage, bool removed);
    void sendProgress(bool progress, nlohmann::json frame);
    // The learn request's reply.
    nlohmann::json learnReply(const std::string& device, const std::optional<std::string>& name,
                              std::span<const float> recording);

    const int input_;
    const int output_;
    const ModelManager models_;
    EngineHost& host_;
    const std::chrono::milliseconds secondaryBudget_;
    std::mutex replyLock_;
    // Where audio frames are received, kept between requests: the pages of a fresh buffer cost the
    // helper more than the recording's whole way through the pipe.
    std::vector<float> audio_;
    // Lets a session go without waiting, on the request loop, for the work it still has running.
    void retire(std::unique_ptr<IsolationSession> session);

    // Open isolation sessions by the application's id; only the request loop's thread touches it.
    std::map<std::string, std::unique_ptr<IsolationSession>> sessions_;
    // Ends retired sessions; the helper's end waits for it.
    SerialQueue retired_{"corvane.isolation.retired"};
};

} // namespace tarvish
