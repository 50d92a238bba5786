/*
 * Checks how the engine host brings its models into memory and hands them to requests. The first
 * tests load the real tiny primary model and follow the marker file that decides between the
 * mapped graph and the plain model file. Next come the stamp that identifies a build and the
 * time-limited wait on a running load. The host itself is then tested with loads that a test holds
 * back, lets through or fails, to see which requests wait, which share a load and which start a
 * new one. The last tests do the same for the voice isolator.
 */
#include "Support/FakeVoiceIsolator.h"
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Engine/EngineHost.h"
#include "TarvishCore/Engine/Race.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Flushes first, so that lines still waiting to be written are in the file when it is read. A log
// that does not exist yet reads as empty text.
std::string logText() {
    Log::flushForTesting();
    return Files::read(Log::url()).value_or("");
}

// Resumes one character after the start of each hit, so overlapping occurrences would count
// separately.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The crash marker and the mapped graph, with the real tiny model and a recording factory.
class SenseVoiceLoad : public ::testing::Test {
protected:
    // The mark is set after the installation, so whatever that logs stays out of newLog().
    void SetUp() override {
        testing::installTinySenseVoice(root);
        logStart = logText().size();
    }
    // What was logged since the test began: the log is shared by every test of the process.
    std::string newLog() const { return logText().substr(logStart); }

    // Runs the host's loading with a factory that notes each model name it is asked for and builds
    // a real recognizer. If `failing` names a model, the factory throws for that one alone, which
    // imitates a graph that cannot be loaded.
    std::shared_ptr<SenseVoiceRecognizer> load(const std::string& stamp, const std::string& failing = "") {
        return EngineHost::loadSenseVoice(models, stamp,
                                          [&](const fs::path& dir, const fs::path& vad, int threads, const std::string& model) {
                                              // Noted before the possible throw, so `created`
                                              // lists attempts and not successes.
                                              created.push_back(model);
                                              EXPECT_EQ(threads, 2);
                                              EXPECT_EQ(vad, root / "silero_vad.onnx");
                                              if (model == failing) throw std::runtime_error("refused");
                                              return std::make_shared<SenseVoiceRecognizer>(dir, vad, threads, model);
                                          });
    }
    fs::path inFolder(const std::string& name) const { return root / "sense-voice" / name; }

    testing::TemporaryFolder support;
    // The order of these members matters: `root` is built from `support`, and `models` from
    // `root`.
    fs::path root = support / "Models";
    ModelManager models{root};
    std::vector<std::string> created;
    std::size_t logStart = 0;
};

// The normal path: the mapped graph is written, loaded and paged in, and the marker that guarded
// the attempt is gone afterwards. The two files of the earlier scheme are planted to show that
// loading clears them away.
TEST_F(SenseVoiceLoad, WithoutAMarkerTheMappedGraphIsLoadedAndWarmedUp) {
    std::ofstream(inFolder("model.int8.external.onnx")) << "earlier scheme";
    std::ofstream(inFolder("model.int8.external.loading")) << "earlier scheme";
    const auto recognizer = load("1700000000.5");
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(created, (std::vector<std::string>{"model.int8.mapped.onnx"}));
    EXPECT_TRUE(fs::exists(inFolder("model.int8.mapped.onnx")));
    EXPECT_FALSE(fs::exists(inFolder("model.int8.mapped.loading")));
    EXPECT_FALSE(fs::exists(inFolder("model.int8.external.onnx")));
    EXPECT_FALSE(fs::exists(inFolder("model.int8.external.loading")));
    EXPECT_NE(newLog().find("sensevoice: weights paged in ("), std::string::npos);
    // A transcription proves that the graph which was written is usable and not merely present.
    EXPECT_EQ(recognizer->transcribe(testing::recording("hello"), testing::sampleRate).text, "hello");
}

TEST_F(SenseVoiceLoad, AMarkerOfAnotherBuildIsTriedAgain) {
    std::ofstream(inFolder("model.int8.mapped.loading")) << "1600000000.0";
    ASSERT_TRUE(load("1700000000.5"));
    EXPECT_EQ(created, (std::vector<std::string>{"model.int8.mapped.onnx"}));
    EXPECT_FALSE(fs::exists(inFolder("model.int8.mapped.loading")));
}

// A marker with the running build's own stamp means that an earlier attempt never finished,
// perhaps because the process died in it. The host then goes straight to the plain file and keeps
// the marker, so the next start does the same. The stamp "?" of an unreadable executable is
// compared like any other.
TEST_F(SenseVoiceLoad, AMarkerOfThisBuildMeansThePlainModel) {
    for (const std::string stamp : {"1700000000.5", "?"}) {
        std::ofstream(inFolder("model.int8.mapped.loading")) << stamp;
        created.clear();
        ASSERT_TRUE(load(stamp));
        EXPECT_EQ(created, (std::vector<std::string>{"model.int8.onnx"}));
        EXPECT_FALSE(fs::exists(inFolder("model.int8.mapped.onnx"))); // neither read nor written
        EXPECT_EQ(Files::read(inFolder("model.int8.mapped.loading")), stamp);
    }
}

// An exception is handled within the same call: the plain model is tried next and the caller still
// gets a recognizer.
TEST_F(SenseVoiceLoad, AFailedMappedLoadFallsBackAndLeavesTheMarker) {
    const auto recognizer = load("1700000000.5", "model.int8.mapped.onnx");
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(created, (std::vector<std::string>{"model.int8.mapped.onnx", "model.int8.onnx"}));
    EXPECT_EQ(Files::read(inFolder("model.int8.mapped.loading")), "1700000000.5");
    EXPECT_EQ(occurrences(newLog(), "sensevoice: the mapped graph failed to load, using the model file as it is"), 1u);

    // The marker left by the failed attempt spares the second load the mapped graph, even though
    // the factory would now accept it.
    created.clear();
    ASSERT_TRUE(load("1700000000.5"));
    EXPECT_EQ(created, (std::vector<std::string>{"model.int8.onnx"}));
}

TEST_F(SenseVoiceLoad, AnUnwritableGraphFallsBackSilently) {
    // A folder in the graph's place makes the file impossible to write. That is found out before
    // any attempt to load it, so there is neither a marker nor a message about a failed load.
    fs::create_directory(inFolder("model.int8.mapped.onnx"));
    ASSERT_TRUE(load("1700000000.5"));
    EXPECT_EQ(created, (std::vector<std::string>{"model.int8.onnx"}));
    EXPECT_FALSE(fs::exists(inFolder("model.int8.mapped.loading")));
    EXPECT_EQ(newLog().find("mapped graph failed"), std::string::npos);
}

TEST_F(SenseVoiceLoad, AnUnchangedGraphIsNotRewritten) {
    EXPECT_EQ(EngineHost::prepareSenseVoiceGraph(root / "sense-voice"), "model.int8.mapped.onnx");
    // Sets the file's time back by an hour, so that a rewrite would be visible however quickly the
    // second call follows the first.
    const auto earlier = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(inFolder("model.int8.mapped.onnx"), earlier);
    EngineHost::prepareSenseVoiceGraph(root / "sense-voice");
    EXPECT_EQ(fs::last_write_time(inFolder("model.int8.mapped.onnx")), earlier);
}

TEST(EngineHostStamp, IsTheExecutablesModificationTimeInShortestDecimals) {
    testing::TemporaryFolder folder;
    const fs::path file = folder / "corvane-engine";
    std::ofstream(file) << "";
    const auto stampAt = [&](time_t seconds, long nanoseconds) {
        // The first entry is the access time and the second the modification time, which is the
        // one the stamp is read from.
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return EngineHost::stamp(file);
    };
    // Whole seconds keep one decimal, and fractions get no trailing zeros: 250000000 nanoseconds
    // become .25.
    EXPECT_EQ(stampAt(1700000000, 0), "1700000000.0");
    EXPECT_EQ(stampAt(1700000000, 500000000), "1700000000.5");
    EXPECT_EQ(stampAt(1700000000, 250000000), "1700000000.25");
    // A file that cannot be examined gives "?" instead of an error, so loading can go on with it
    // as a stamp.
    EXPECT_EQ(EngineHost::stamp(folder / "absent"), "?");
    EXPECT_NE(EngineHost::stamp("/proc/self/exe"), "?");
}

// Null stands for every way of having no result: the limit passed, the task failed, or there was
// no task. The caller never sees an exception.
TEST(Race, GivesTheResultWithinTheLimitAndNothingAfterIt) {
    std::promise<std::shared_ptr<int>> slow;
    const auto task = slow.get_future().share();
    const auto started = Clock::now();
    EXPECT_EQ(Race::value(task, 0.05), nullptr);
    EXPECT_GE(Clock::now() - started, 50ms);
    // The promise is still unset here, so a negative or NaN limit taken as an endless wait would
    // hang the test.
    EXPECT_EQ(Race::value(task, -1), nullptr);
    EXPECT_EQ(Race::value(task, NAN), nullptr);
    slow.set_value(std::make_shared<int>(7)); // the raced task was not touched
    EXPECT_EQ(*Race::value(task, 0.05), 7);
    // An infinite limit has to work as well, although it cannot be converted to a finite clock
    // duration.
    EXPECT_EQ(*Race::value(task, INFINITY), 7);

    const auto failing = runInBackground([]() -> std::shared_ptr<int> { throw std::runtime_error("load failed"); });
    EXPECT_EQ(Race::value(failing, 1), nullptr);
    // A default-made future has no shared state, and waiting on it would be undefined, so it has
    // to be recognized first.
    EXPECT_EQ(Race::value(std::shared_future<std::shared_ptr<int>>(), 1), nullptr);
}

// Loads that the test releases, fails and counts; they hand out real recognizers of the tiny models.
class ControlledLoads {
public:
    // The values double as indexes into the arrays below.
    enum Which { sense, whisper };
    void release(Which which, bool succeed = true) {
        std::lock_guard guard(mutex_);
        // Setting a promise twice throws, so a second release does nothing. This lets the fixture
        // release both gates at its end without knowing what the test did.
        if (released_[which]) return;
        released_[which] = true;
        promises_[which].set_value(succeed);
    }
    // Puts a new closed gate in place for the next load and leaves the count as it is. It belongs
    // after a release: replacing a promise that has no value yet makes a load waiting on it fail
    // with a broken promise.
    void renew(Which which) {
        std::lock_guard guard(mutex_);
        promises_[which] = {};
        futures_[which] = promises_[which].get_future().share();
        released_[which] = false;
    }
    int count(Which which) const { return counts_[which]; }

    // The two recognizers fail in different ways, the primary by returning null and the secondary
    // by throwing, so both paths of the host are used. The isolator has no gate. The loaders
    // capture `this`, so this object must outlive the host.
    EngineHost::Loaders loaders() {
        return {[this](const ModelManager&) -> std::shared_ptr<SenseVoiceRecognizer> {
                    return wait(sense) ? primary() : nullptr;
                },
                [this](const ModelManager&) -> std::shared_ptr<WhisperRecognizer> {
                    if (!wait(whisper)) throw std::runtime_error("the Whisper model did not load");
                    return secondary();
                },
                [](const ModelManager& models) { return testing::FakeVoiceIsolator::open(models.isolationDir()); }};
    }

    // Built once per process and shared by the tests, which saves loading time and lets them
    // compare pointers to see that the host passes on exactly what its loader returned.
    static std::shared_ptr<SenseVoiceRecognizer> primary() {
        static const auto recognizer =
            std::make_shared<SenseVoiceRecognizer>(testing::tinySenseVoice, std::nullopt, 1, "model.int8.onnx");
        return recognizer;
    }
    static std::shared_ptr<WhisperRecognizer> secondary() {
        static const auto recognizer = WhisperRecognizer::load(testing::tinyWhisper, std::nullopt).get();
        return recognizer;
    }

private:
    // Counts the load before waiting, so count() includes loads that are still held back.
    bool wait(Which which) {
        ++counts_[which];
        std::shared_future<bool> gate;
        {
            // The lock covers just the copy of the future. Waiting while holding it would keep
            // release() out, and the gate would never open.
            std::lock_guard guard(mutex_);
            gate = futures_[which];
        }
        return gate.get();
    }
    std::mutex mutex_;
    std::promise<bool> promises_[2];
    // Taken from the promises above, which must therefore be declared first.
    std::shared_future<bool> futures_[2] = {promises_[0].get_future().share(), promises_[1].get_future().share()};
    bool released_[2] = {false, false};
    std::atomic<int> counts_[2] = {0, 0};
};

class EngineHostTest : public ::testing::Test {
protected:
    // The host's end waits for its loads: those still held back go now.
    ~EngineHostTest() override {
        // This body runs before any member is destroyed, so the gates are open by the time the
        // host's destructor waits for its loads.
        loads.release(ControlledLoads::sense);
        loads.release(ControlledLoads::whisper);
    }
    // Files that the store counts as installed; the loads are the test's.
    void install() {
        // The host's own loaders never read these files, since the test's loaders replace them;
        // the contents just have to pass the check for installed models.
        const std::string wholeMessage = "\x3a\x01x";
        fs::create_directories(models.senseVoiceDir());
        std::ofstream(models.senseVoiceDir() / "model.int8.onnx") << wholeMessage;
        fs::copy_file(testing::testVADModel, models.vadModel());
        fs::create_directories(models.whisperDir());
        std::ofstream(models.whisperDir() / ".complete") << "";
    }
    // Waits until `condition` holds, for at most 10 seconds.
    template <typename Condition>
    static bool eventually(Condition condition) {
        // Checks every 5 milliseconds and returns as soon as the condition holds, so the 10
        // seconds are spent only by a test that fails.
        for (auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(5ms))
            if (condition()) return true;
        return false;
    }

    testing::TemporaryFolder support;
    ModelManager models{support / "Models"};
    ControlledLoads loads;
    // Declared last, so it is built after the models and loads it uses and is destroyed before
    // them.
    EngineHost host{models, loads.loaders()};
};

// Asks for both recognizers, but with no files in place the host does not even call the loaders,
// as the two counts show.
TEST_F(EngineHostTest, ModelsThatAreNotInstalledAreNotLoaded) {
    const auto found = host.recognizers(true, 0.01);
    EXPECT_FALSE(found.sense);
    EXPECT_FALSE(found.whisper);
    EXPECT_EQ(loads.count(ControlledLoads::sense), 0);
    EXPECT_EQ(loads.count(ControlledLoads::whisper), 0);
    EXPECT_FALSE(host.readiness().sense);
}

TEST_F(EngineHostTest, ReadinessAnswersAtOnceWhileTheLoadRuns) {
    install();
    host.warmUp(true); // returns without waiting for either load
    const auto asked = Clock::now();
    const auto ready = host.readiness();
    // Both loads are held back, so an answer that waited for them would never come; the second is
    // just a generous bound.
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_FALSE(ready.sense);
    EXPECT_FALSE(ready.whisper);
    loads.release(ControlledLoads::sense);
    // The host learns of the finished load a little after the gate opens, on another thread, so a
    // single check could come too early.
    EXPECT_TRUE(eventually([&] { return host.readiness().sense; }));
    EXPECT_FALSE(host.readiness().whisper);
    EXPECT_EQ(loads.count(ControlledLoads::sense), 1);
}

TEST_F(EngineHostTest, ARequestWaitsForThePrimaryLoad) {
    install();
    // Opens the gate while the request below is already waiting, so the recognizer it returns must
    // come from a load that was unfinished when it asked.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        loads.release(ControlledLoads::sense);
    });
    const auto found = host.recognizers(false, 1.0);
    releaser.join();
    EXPECT_EQ(found.sense, ControlledLoads::primary());
    EXPECT_FALSE(found.whisper);
    EXPECT_EQ(loads.count(ControlledLoads::whisper), 0); // not wanted, not started
    // The second request gets the same recognizer from the load already made, and the count stays
    // at 1.
    EXPECT_EQ(host.recognizers(false, 1.0).sense, ControlledLoads::primary());
    EXPECT_EQ(loads.count(ControlledLoads::sense), 1);
}

// The loader's null is a failure that the host must not keep. Both requests pass a grace of 0 and
// the second still gets its recognizer, so that limit does not apply to the primary load.
TEST_F(EngineHostTest, AFailedPrimaryLoadIsForgottenAndStartedAgain) {
    install();
    loads.release(ControlledLoads::sense, false);
    EXPECT_FALSE(host.recognizers(false, 0).sense);
    loads.renew(ControlledLoads::sense);
    loads.release(ControlledLoads::sense);
    EXPECT_EQ(host.recognizers(false, 0).sense, ControlledLoads::primary());
    // One failed and one successful load; renewing the gate did not reset the count.
    EXPECT_EQ(loads.count(ControlledLoads::sense), 2);
}

// The first request gives up on the secondary after 0.05 seconds and goes on with the primary
// alone. The load itself is not abandoned: the later request receives its result, and the count of
// 1 shows that no second load was started.
TEST_F(EngineHostTest, ASecondaryLoadSlowerThanTheGraceGoesOnForLaterRequests) {
    install();
    loads.release(ControlledLoads::sense);
    const auto first = host.recognizers(true, 0.05);
    EXPECT_TRUE(first.sense);
    EXPECT_FALSE(first.whisper);
    loads.release(ControlledLoads::whisper);
    EXPECT_EQ(host.recognizers(true, 5.0).whisper, ControlledLoads::secondary());
    EXPECT_EQ(loads.count(ControlledLoads::whisper), 1);
}

// Unlike the primary, a secondary load that failed stays failed for the life of the host, so later
// requests do not pay for another attempt.
TEST_F(EngineHostTest, AFailedSecondaryLoadIsNotRetried) {
    install();
    loads.release(ControlledLoads::sense);
    loads.release(ControlledLoads::whisper, false);
    EXPECT_FALSE(host.recognizers(true, 5.0).whisper);
    EXPECT_FALSE(host.recognizers(true, 5.0).whisper);
    EXPECT_EQ(loads.count(ControlledLoads::whisper), 1);
    EXPECT_FALSE(host.readiness().whisper);
}

TEST(EngineHostModels, LoadsTheInstalledTinyModels) {
    testing::TemporaryFolder support;
    const ModelManager models(support / "Models");
    testing::installTinySenseVoice(models.root());
    fs::create_directories(models.whisperDir());
    for (const char* name : {WhisperRecognizer::encoderFile, WhisperRecognizer::decoderFile, WhisperRecognizer::tokensFile})
        fs::copy_file(testing::tinyWhisper / name, models.whisperDir() / name);
    std::ofstream(models.whisperDir() / ".complete") << "";

    // Without the second argument the host uses its real loaders, so this test covers the whole
    // path from installed files to transcripts.
    EngineHost host(models);
    const auto found = host.recognizers(true, 30.0);
    ASSERT_TRUE(found.sense);
    ASSERT_TRUE(found.whisper);
    const auto hello = testing::recording("hello");
    EXPECT_EQ(found.sense->transcribe(hello, testing::sampleRate).text, "hello");
    EXPECT_EQ(found.whisper->transcribe(hello).get().text, "hello");
    // The graph exists and the marker is gone, which shows that the host's own loader went through
    // the mapped load and completed it.
    EXPECT_TRUE(fs::exists(models.senseVoiceDir() / "model.int8.mapped.onnx"));
    EXPECT_FALSE(fs::exists(models.senseVoiceDir() / "model.int8.mapped.loading"));
    const auto ready = host.readiness();
    EXPECT_TRUE(ready.sense);
    EXPECT_TRUE(ready.whisper);
}

} // namespace
} // namespace tarvish

namespace tarvish {
namespace {

// Adds the isolation files to the host fixture, with the test isolator behind the loader. These
// loads have no gate, so the tests judge them by the returned pointer and by the log.
class EngineHostIsolator : public EngineHostTest {
protected:
    void installIsolation(const std::string& behaviour) {
        fs::create_directories(models.isolationDir());
        // Empty files are enough, because the test isolator takes its behaviour from the JSON file
        // written last. The names come from the manifest, so the set stays whole when the manifest
        // changes.
        for (const auto& file : IsolationManifest::current().files) std::ofstream(models.isolationDir() / file.name) << "";
        std::ofstream(models.isolationDir() / ".complete") << "v1";
        std::ofstream(models.vadModel()) << "";
        std::ofstream(models.isolationDir() / "test-isolator.json") << behaviour;
    }
    std::size_t logStart = logText().size();
};

TEST_F(EngineHostIsolator, IsNotLoadedWhileTheModelsAreMissing) {
    EXPECT_FALSE(host.voiceIsolator());
    host.warmUp(false, true);
    installIsolation("{}");
    // All model files are present now and just the mark of completeness is missing, which must
    // count as not installed.
    fs::remove(models.isolationDir() / ".complete"); // incomplete set
    EXPECT_FALSE(host.voiceIsolator());
    // No line at all about isolation means that the load was not even tried.
    EXPECT_EQ(logText().substr(logStart).find("isolation:"), std::string::npos);
}

TEST_F(EngineHostIsolator, IsLoadedOnceAndShared) {
    installIsolation("{}");
    host.warmUp(false, true); // starts the load without waiting
    const auto isolator = host.voiceIsolator();
    ASSERT_TRUE(isolator);
    // The same pointer, together with the single log line below, shows that the load begun by
    // warmUp served both requests.
    EXPECT_EQ(host.voiceIsolator(), isolator);
    EXPECT_EQ(occurrences(logText().substr(logStart), "isolation: loaded, extraction on test"), 1u);
}

// The isolator follows the primary recognizer here and not the secondary: a failure is forgotten,
// and two requests cause two attempts.
TEST_F(EngineHostIsolator, AFailedLoadIsTriedAgainByTheNextRequest) {
    installIsolation(R"({"loadFails": true})");
    EXPECT_FALSE(host.voiceIsolator());
    EXPECT_FALSE(host.voiceIsolator());
    EXPECT_EQ(occurrences(logText().substr(logStart), "isolation: load failed: the test isolator refused to load"), 2u);
}

// Checks the options as plain values, without files or a running host; the folder /data/Models
// need not exist.
TEST(EngineHostIsolatorOptions, FollowTheModelFolderAndTheProcessorCount) {
    const ModelManager models("/data/Models");
    const auto options = EngineHost::isolatorOptions(models, 6);
    EXPECT_EQ(options.folder, "/data/Models/isolation");
    EXPECT_EQ(options.vad, std::optional<fs::path>("/data/Models/silero_vad.onnx"));
    EXPECT_EQ(options.threads, 4);
    EXPECT_TRUE(options.allowNativeExtraction && options.externalWeights && options.prepack);
    // The thread count stays between 2 and 8 in these cases: one core still gets 2 threads, 6
    // cores get 4, and 64 cores get no more than 16 do.
    for (const auto& [cores, threads] : {std::pair{1, 2}, {4, 2}, {6, 4}, {16, 8}, {64, 8}})
        EXPECT_EQ(EngineHost::isolatorThreads(cores), threads) << cores;
}

} // namespace
} // namespace tarvish
