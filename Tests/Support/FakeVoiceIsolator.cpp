/*
 * Isolates voices without a model: test-isolator.json in the given folder decides how loading,
 * enrolling, learning and processing behave, with defaults for absent keys. A session collects the
 * chunks it is fed, compares them with the whole recording on finish() and then runs the same
 * process() as a direct call. Marker files in that folder show a test how far the work has come,
 * and one named by the test can hold back a session's end.
 */
#include "Support/FakeVoiceIsolator.h"

#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

namespace tarvish::testing {

namespace {

// Samples per second, used to turn lengths into durations: 48000 samples are 3 seconds.
constexpr double sampleRate = 16000;


// Appends under a lock, finishes only the exact audio it was fed.
class FakeSession final : public IsolationSession {
public:
    FakeSession(std::shared_ptr<FakeVoiceIsolator> isolator, VoiceProfile profile)
        : isolator_(std::move(isolator)), profile_(std::move(profile)) {}
    ~FakeSession() override { isolator_->sessionEnding(); }

    void append(std::span<const float> chunk) override {
        std::lock_guard guard(lock_);
        // Chunks that arrive after finish() or cancel() are dropped silently.
        if (!stopping_) audio_.insert(audio_.end(), chunk.begin(), chunk.end());
    }

    std::optional<Result> finish(std::span<const float> recording) override {
        std::vector<float> fed;
        {
            // The lock is released before process(), which may sleep, so an append() on another
            // thread does not wait for it.
            std::lock_guard guard(lock_);
            stopping_ = true;
            fed = audio_;
        }
        // Length and samples must match exactly, so a lost or extra chunk gives no result. After
        // cancel() nothing is left, and a non-empty recording gets none either.
        if (!std::equal(fed.begin(), fed.end(), recording.begin(), recording.end())) return std::nullopt;
        auto processed = isolator_->process(recording, profile_);
        std::lock_guard guard(lock_);
        // Reached after successful processing; a finish() that returns none or throws leaves the
        // stats as they were.
        stats_ = {1, 1};
        const auto length = static_cast<std::int64_t>(recording.size());
        return Result{std::move(processed.audio), processed.decision,
                      {{0, length, processed.decision.stage, processed.decision.otherSeconds}}};
    }

    void cancel() override {
        std::lock_guard guard(lock_);
        stopping_ = true;
        audio_.clear();
    }

    Stats finishStats() const override {
        std::lock_guard guard(lock_);
        return stats_;
    }

private:
    // Shared ownership keeps the isolator alive until the session's destructor has called
    // sessionEnding().
    const std::shared_ptr<FakeVoiceIsolator> isolator_;
    const VoiceProfile profile_;
    mutable std::mutex lock_;
    std::vector<float> audio_;
    bool stopping_ = false;
    Stats stats_;
};

bool silent(std::span<const float> samples) {
    // An empty recording counts as silent, since all_of holds for an empty range.
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::fabs(sample) < 1e-4f; });
}

} // namespace

std::shared_ptr<VoiceIsolator> FakeVoiceIsolator::open(const std::filesystem::path& folder) {
    const auto text = Files::read(folder / "test-isolator.json");
    // Without a file the object is empty and the defaults apply; malformed JSON makes open()
    // throw.
    auto behaviour = text ? nlohmann::json::parse(*text) : nlohmann::json::object();
    if (behaviour.value("loadFails", false)) throw std::runtime_error("the test isolator refused to load");
    if (behaviour.contains("openSeconds")) {
        std::this_thread::sleep_for(std::chrono::duration<double>(behaviour["openSeconds"].get<double>()));
        // Created after the sleep, so its presence shows that the wait is over.
        std::ofstream(folder / "opened") << "";
    }
    return std::make_shared<FakeVoiceIsolator>(folder, std::move(behaviour));
}

FakeVoiceIsolator::FakeVoiceIsolator(std::filesystem::path folder, nlohmann::json behaviour)
    : folder_(std::move(folder)), behaviour_(std::move(behaviour)) {}

double FakeVoiceIsolator::number(const char* key, double fallback) const { return behaviour_.value(key, fallback); }

void FakeVoiceIsolator::sessionEnding() const {
    if (!behaviour_.contains("sessionClose")) return;
    const std::string release = behaviour_["sessionClose"].get<std::string>();
    // Looks for the release file every 5 ms and gives up after 10 seconds, so a test that never
    // creates it still ends.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !std::filesystem::exists(folder_ / release) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Appending gives one line per closed session, so they can be counted; with "go" as the
    // release file, the lines go to "go.closed". A timeout writes one as well.
    std::ofstream(folder_ / (release + ".closed"), std::ios::app) << "closed\n";
}

std::vector<float> FakeVoiceIsolator::axis(std::size_t index) {
    // A unit vector, so axis(0) and axis(1) are at right angles. The index must be below
    // embeddingSize.
    std::vector<float> vector(VoiceProfile::embeddingSize, 0.0f);
    vector[index] = 1;
    return vector;
}

VoiceProfile FakeVoiceIsolator::enroll(const std::vector<std::vector<float>>& recordings) {
    std::size_t samples = 0;
    for (const auto& recording : recordings) samples += recording.size();
    const double seconds = static_cast<double>(samples) / sampleRate;
    // The total counts, not each recording: two of 48000 samples make exactly 6 seconds and pass
    // the default limit.
    if (seconds < number("enrollMinSeconds", 6)) throw IsolationError::enrollmentTooShort();
    return VoiceProfile::make(axis(0), axis(1), seconds);
}

std::optional<LearningClip> FakeVoiceIsolator::learningClip(std::span<const float> recording) {
    const double seconds = static_cast<double>(recording.size()) / sampleRate;
    if (seconds < number("learnMinSeconds", 3) || silent(recording)) return std::nullopt;
    const auto similarity = static_cast<float>(number("clipMinSimilarity", 0.9));
    // The cast cuts off the fraction: 10 seconds give 3, and the shortest clip the default allows,
    // 3 seconds, gives 1.
    return LearningClip::make(axis(0), axis(1), seconds, static_cast<std::int64_t>(seconds / 3), similarity, similarity);
}

VoiceIsolator::Processed FakeVoiceIsolator::process(std::span<const float> recording, const VoiceProfile& profile) {
    // Written before the delay, so a test can wait for the marker and act while processing is
    // under way.
    if (behaviour_.contains("busyMarker")) std::ofstream(folder_ / behaviour_["busyMarker"].get<std::string>()) << "";
    std::this_thread::sleep_for(std::chrono::duration<double>(number("delaySeconds", 0)));
    if (behaviour_.value("fails", false)) throw std::runtime_error("the test isolator failed");
    VoiceIsolation::Decision decision;
    // Goes through the JSON decoder to turn the stage's name into its value; the three zeros
    // complete the object and are replaced below.
    decision.stage = VoiceIsolation::Decision::fromJSON({{"stage", behaviour_.value("stage", "precheck")},
                                                         {"minSimilarity", 0},
                                                         {"otherSeconds", 0},
                                                         {"seconds", 0}})
                         ->stage;
    decision.minSimilarity = 0.3f;
    decision.otherSeconds = static_cast<float>(number("otherSeconds", 0));
    decision.seconds = 0.01;
    std::vector<float> audio(recording.begin(), recording.end());
    if (decision.removed()) {
        // Silences all but the beginning and keeps the length: with keepSeconds 0.5, samples from
        // index 8000 on become 0. The minimum keeps a shorter recording from being overrun.
        const auto keep = std::min(audio.size(), static_cast<std::size_t>(number("keepSeconds", 0) * sampleRate));
        std::fill(audio.begin() + static_cast<std::ptrdiff_t>(keep), audio.end(), 0.0f);
    }
    return {std::move(audio), decision};
}

std::unique_ptr<IsolationSession> FakeVoiceIsolator::makeSession(const VoiceProfile& profile) {
    // shared_from_this() needs an isolator already held by a shared_ptr, as open() returns it;
    // otherwise it throws std::bad_weak_ptr.
    return std::make_unique<FakeSession>(shared_from_this(), profile);
}

} // namespace tarvish::testing
