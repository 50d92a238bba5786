#pragma once

#include "TarvishCore/ASR/SenseVoiceRecognizer.h"
#include "TarvishCore/ASR/WhisperRecognizer.h"
#include "TarvishCore/Isolation/VoiceIsolator.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/BackgroundTask.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace tarvish {

// The one holder of the speech models and the voice isolator inside corvane-engine. Loads start on demand, run on background
// threads and are shared: every request that needs a model waits for the same load. A loaded model
// stays loaded until the helper exits; the application frees the memory by stopping the helper. The
// host's own state is guarded by one lock that is never held while waiting, so that, for example, a
// status request is answered while a transcription still waits for the primary model. Destruction waits
// for the loads still running.
class EngineHost {
public:
    using SenseVoiceLoader = std::function<std::shared_ptr<SenseVoiceRecognizer>(const ModelManager&)>;
    using WhisperLoader = std::function<std::shared_ptr<WhisperRecognizer>(const ModelManager&)>;
    using IsolatorLoader = std::function<std::shared_ptr<VoiceIsolator>(const ModelManager&)>;

    // How each model is loaded, on its background thread; a load that fails yields nothing (or throws).
    struct Loaders {
        SenseVoiceLoader senseVoice;
        WhisperLoader whisper;
        IsolatorLoader isolator;
    };

    // loadSenseVoice, loadWhisper and loadVoiceIsolator.
    static Loaders defaultLoaders();

    // Loads with the default loaders.
    explicit EngineHost(ModelManager models);
    EngineHost(ModelManager models, Loaders loaders);

    // Starts the missing loads of installed models and returns at once.
    void warmUp(bool whisper, bool isolation = false);

    // Waits for the isolator's load, starting it when the isolation models are installed. Nothing when
    // they are not (nothing is remembered, so a later call looks again) or when the load failed (the
    // next call starts a new one). Logs the outcome of each load.
    std::shared_ptr<VoiceIsolator> voiceIsolator();

    struct Recognizers {
        std::shared_ptr<SenseVoiceRecognizer> sense;
        std::shared_ptr<WhisperRecognizer> whisper;
    };
    // Waits for the primary load; waits at most `whisperGrace` seconds for the secondary one, whose load
    // goes on when the grace runs out. A failed primary load is forgotten, so the next call starts a new
    // one; a failed secondary load is not retried while the helper runs.
    Recognizers recognizers(bool whisper, double whisperGrace);

    struct Readiness {
        bool sense = false;
        bool whisper = false;
    };
    // Whether each recognizer is loaded, within about 0.01 seconds per recognizer; starts nothing.
    Readiness readiness();

    // The primary recognizer from the mapped graph of its model, guarded by a crash marker holding
    // stamp(): a build whose mapped load once failed or crashed loads the plain model file instead.
    static std::shared_ptr<SenseVoiceRecognizer> loadSenseVoice(const ModelManager& models);

    using SenseVoiceFactory = std::function<std::shared_ptr<SenseVoiceRecognizer>(
        const std::filesystem::path& modelDir, const std::filesystem::path& vadModel, int threads, const std::string& model)>;
    // loadSenseVoice with the build's stamp and the recognizer's creation given.
    static std::shared_ptr<SenseVoiceRecognizer> loadSenseVoice(const ModelManager& models, const std::string& stamp,
                                                                const SenseVoiceFactory& create);

    // The secondary recognizer over the Whisper folder. Throws what its creation throws.
    static std::shared_ptr<WhisperRecognizer> loadWhisper(const ModelManager& models);

    // The isolator of the installed isolation folder with isolatorOptions. Throws what opening it throws.
    static std::shared_ptr<VoiceIsolator> loadVoiceIsolator(const ModelManager& models);
    // The folder, the shared voice-activity model, isolatorThreads of the active processors, native
    // extraction allowed, external weights and pre-packing on.
    static VoiceIsolator::Options isolatorOptions(const ModelManager& models, int activeProcessors);
    // Two fewer than the processors, at least 2 and at most 8.
    static int isolatorThreads(int activeProcessors);

    // Writes the mapped graph beside the primary model when its bytes change; returns its file name.
    // Throws ONNXExternalData::Error or std::system_error.
    static std::string prepareSenseVoiceGraph(const std::filesystem::path& senseVoiceDir);

    static constexpr const char* senseVoiceModel = "model.int8.onnx";
    static constexpr const char* senseVoiceGraph = "model.int8.mapped.onnx";
    static constexpr const char* senseVoiceMarker = "model.int8.mapped.loading";

    // The modification time of `executable` in seconds since 1970, in the shortest decimal form that
    // reads back to the same number, with at least one digit after the point; "?" when it is unknown.
    static std::string stamp(const std::filesystem::path& executable);

private:
    using SenseVoiceLoad = std::shared_future<std::shared_ptr<SenseVoiceRecognizer>>;
    using WhisperLoad = std::shared_future<std::shared_ptr<WhisperRecognizer>>;
    using IsolatorLoad = std::shared_future<std::shared_ptr<VoiceIsolator>>;
    struct Slots {
        SenseVoiceLoad sense;
        WhisperLoad whisper;
    };
    // The loads as they are now, so that waiting happens without the lock.
    Slots slots();
    // The isolator's load, started when there is none or the last one failed and the models are
    // installed; may be empty.
    IsolatorLoad isolatorLoad();

    const ModelManager models_;
    const Loaders loaders_;
    std::mutex lock_;
    SenseVoiceLoad sense_;
    WhisperLoad whisper_;
    IsolatorLoad isolator_;
    // Last, so that the loads end before anything they use.
    BackgroundThreads loads_;
};

} // namespace tarvish
