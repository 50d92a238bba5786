/*
 * Loads the speech models in the background and hands them to whoever asks. Each load is a shared
 * future guarded by lock_: callers start a needed load under the lock, copy the future and wait
 * after releasing it, so a slow load does not block the others' access. The SenseVoice load first
 * tries a prepared graph and records the attempt in a marker file, so that a crash leads the next
 * start to the plain model file.
 */
#include "TarvishCore/Engine/EngineHost.h"

#include "TarvishCore/Engine/Race.h"
#include "TarvishCore/Models/ONNXExternalData.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

constexpr int senseVoiceThreads = 2;
constexpr double readinessLimit = 0.01;
constexpr std::size_t minExternalBytes = 1024;
// Half a second of sound at the 16000 samples per second below.
constexpr std::size_t warmUpSamples = 8000;
constexpr int sampleRate = 16000;

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A load that has finished and yielded nothing.
template <typename Result>
bool failed(const std::shared_future<Result>& task) {
    // Readiness is tested before the value is read, so a load still running is not taken for a
    // failed one.
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !Race::value(task, 0);
}

} // namespace

EngineHost::Loaders EngineHost::defaultLoaders() {
    return {[](const ModelManager& store) { return loadSenseVoice(store); },
            [](const ModelManager& store) { return loadWhisper(store); },
            [](const ModelManager& store) { return loadVoiceIsolator(store); }};
}

EngineHost::EngineHost(ModelManager models) : EngineHost(std::move(models), defaultLoaders()) {}

EngineHost::EngineHost(ModelManager models, Loaders loaders) : models_(std::move(models)), loaders_(std::move(loaders)) {}

void EngineHost::warmUp(bool whisper, bool isolation) {
    // Called before the guard is taken, because isolatorLoad locks lock_ itself.
    if (isolation) isolatorLoad();
    std::lock_guard guard(lock_);
    // A valid future means loaded or still loading, so repeated calls start nothing twice. The
    // task gets its own copies of the loader and the model manager and so reads none of the host's
    // fields outside the lock.
    if (!sense_.valid() && models_.hasSenseVoice())
        sense_ = loads_.run([load = loaders_.senseVoice, models = models_] { return load(models); });
    if (whisper && !whisper_.valid() && models_.hasWhisper())
        whisper_ = loads_.run([load = loaders_.whisper, models = models_] { return load(models); });
}

EngineHost::IsolatorLoad EngineHost::isolatorLoad() {
    std::lock_guard guard(lock_);
    // A failed load counts as none, so the next request tries again (also after a failed warm-up).
    if ((!isolator_.valid() || failed(isolator_)) && models_.hasIsolation())
        isolator_ = loads_.run([load = loaders_.isolator, models = models_]() -> std::shared_ptr<VoiceIsolator> {
            // Exceptions end here as a null result, the form that `failed` recognizes; a loader
            // that returns null is sent the same way so that it is logged too.
            try {
                auto isolator = load(models);
                if (!isolator) throw std::runtime_error("no isolator");
                Log::info("isolation: loaded, extraction on " + isolator->extractionBackend());
                return isolator;
            } catch (const std::exception& error) {
                Log::info(std::string("isolation: load failed: ") + error.what());
                return nullptr;
            }
        });
    return isolator_;
}

std::shared_ptr<VoiceIsolator> EngineHost::voiceIsolator() {
    // The wait has no limit, but lock_ is already free again by then.
    return Race::value(isolatorLoad(), std::numeric_limits<double>::infinity());
}

EngineHost::Slots EngineHost::slots() {
    std::lock_guard guard(lock_);
    // Copies of the futures, so that callers can wait on them without holding lock_.
    return {sense_, whisper_};
}

EngineHost::Recognizers EngineHost::recognizers(bool whisper, double whisperGrace) {
    warmUp(whisper);
    const auto [sense, secondary] = slots();
    Recognizers found;
    if (sense.valid()) {
        found.sense = Race::value(sense, std::numeric_limits<double>::infinity());
        if (!found.sense) {
            std::lock_guard guard(lock_);
            // Only a failed load is forgotten, never one that another request has started since.
            if (failed(sense_)) sense_ = {};
        }
    }
    // Asked for after the wait for the first recognizer, so the grace period comes on top of the
    // time Whisper has already had to load.
    if (whisper && secondary.valid()) found.whisper = Race::value(secondary, whisperGrace);
    return found;
}

// Starts no load: it looks only at those already begun, each with a short limit.
EngineHost::Readiness EngineHost::readiness() {
    const auto [sense, secondary] = slots();
    Readiness ready;
    ready.sense = Race::value(sense, readinessLimit) != nullptr;
    ready.whisper = Race::value(secondary, readinessLimit) != nullptr;
    return ready;
}

std::shared_ptr<SenseVoiceRecognizer> EngineHost::loadSenseVoice(const ModelManager& models) {
    return loadSenseVoice(models, stamp("/proc/self/exe"),
                          [](const fs::path& modelDir, const fs::path& vadModel, int threads, const std::string& model) {
                              return std::make_shared<SenseVoiceRecognizer>(modelDir, vadModel, threads, model);
                          });
}

// The marker is written before the risky load and removed after the first decode. An exception or
// a crash in between leaves it behind, and later loads with the same stamp go straight to the
// plain model; a changed stamp allows a new attempt.
std::shared_ptr<SenseVoiceRecognizer> EngineHost::loadSenseVoice(const ModelManager& models, const std::string& stamp,
                                                                 const SenseVoiceFactory& create) {
    const fs::path folder = models.senseVoiceDir();
    const fs::path marker = folder / senseVoiceMarker;
    const auto plainModel = [&]() -> std::shared_ptr<SenseVoiceRecognizer> {
        try {
            return create(folder, models.vadModel(), senseVoiceThreads, senseVoiceModel);
        } catch (const std::exception&) {
            return nullptr;
        }
    };

    // A marker holding this build's stamp: an earlier mapped load by this build failed or crashed.
    if (Files::read(marker) == stamp) return plainModel();
    std::string graph;
    try {
        // The graph comes first, so a failure to prepare it leaves no new marker and the next load
        // tries again. If the marker cannot be written, the graph is not tried, since a crash
        // would go unrecorded.
        graph = prepareSenseVoiceGraph(folder);
        Files::writeAtomically(marker, stamp);
    } catch (const std::exception&) {
        return plainModel();
    }
    std::shared_ptr<SenseVoiceRecognizer> recognizer;
    try {
        recognizer = create(folder, models.vadModel(), senseVoiceThreads, graph);
    } catch (const std::exception&) {
        Log::info("sensevoice: the mapped graph failed to load, using the model file as it is");
        return plainModel();
    }
    // One decode touches every weight, so the first dictation does not pay for paging them in.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<float> silence(warmUpSamples, 0.0f);
    recognizer->transcribe(silence, sampleRate);
    const std::chrono::duration<double> warmUp = std::chrono::steady_clock::now() - start;
    Log::info(fmt::format("sensevoice: weights paged in ({:.2f}s)", warmUp.count()));
    // Only now has the graph proved itself, in loading and in decoding.
    removeQuietly(marker);
    removeQuietly(folder / "model.int8.external.onnx");
    removeQuietly(folder / "model.int8.external.loading");
    return recognizer;
}

std::shared_ptr<WhisperRecognizer> EngineHost::loadWhisper(const ModelManager& models) {
    // Made here, on the load's own thread: WhisperRecognizer::load would start one more.
    return std::make_shared<WhisperRecognizer>(models.whisperDir(), models.vadModel());
}

std::shared_ptr<VoiceIsolator> EngineHost::loadVoiceIsolator(const ModelManager& models) {
    return VoiceIsolator::open(isolatorOptions(models, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN))));
}

VoiceIsolator::Options EngineHost::isolatorOptions(const ModelManager& models, int activeProcessors) {
    VoiceIsolator::Options options;
    options.folder = models.isolationDir();
    options.vad = models.vadModel();
    options.threads = isolatorThreads(activeProcessors);
    options.allowNativeExtraction = true;
    options.externalWeights = true;
    options.prepack = true;
    return options;
}

// Leaves two processors free within the bounds: 4 give 2 threads, 8 give 6, 16 give 8. The -1 that
// sysconf returns on failure ends up as 2.
int EngineHost::isolatorThreads(int activeProcessors) { return std::clamp(activeProcessors - 2, 2, 8); }

std::string EngineHost::prepareSenseVoiceGraph(const fs::path& senseVoiceDir) {
    ONNXExternalData::prepare(senseVoiceDir / senseVoiceModel, senseVoiceDir / senseVoiceGraph, minExternalBytes, true);
    return senseVoiceGraph;
}

// Identifies a build by the modification time of its executable; stat follows the /proc/self/exe
// link to the real file. The shortest exact digits are written, so an unchanged file gives the
// same text in every run, and a whole number such as 12 becomes "12.0".
std::string EngineHost::stamp(const fs::path& executable) {
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0) return "?";
    const double seconds = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed).ptr;
    std::string text(digits, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace tarvish
