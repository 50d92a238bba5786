// The voice requests of the helper and the isolation branch of "transcribe", through the real helper
// process: the product build without isolation models, and the build with the test isolator.

#include "Engine/HelperConnection.h"
#include "Support/Eventually.h"
#include "Support/FakeVoiceIsolator.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HelperConnection;

// Gives a square wave of amplitude 0.3 that flips its sign after 20 samples, so one period is 40
// samples. The length in seconds is multiplied by the sample rate and truncated to whole samples.
// The tests vary this length to control how much sound a request carries.
std::vector<float> tone(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * testing::sampleRate));
    for (std::size_t index = 0; index < samples.size(); ++index) samples[index] = (index % 40 < 20) ? 0.3f : -0.3f;
    return samples;
}

class VoiceRequests : public ::testing::Test {
protected:
    // Launches a new helper process on the shared folders and marks the log, so that finishedLog
    // covers this helper and not an earlier one of the same test. The returned reference dies with
    // the next start() or helper.reset(). The new connection is built before the old one is
    // destroyed, so a test that must not have both alive ends the first one itself.
    HelperConnection& start(const fs::path& program = testing::testIsolatorEngine) {
        helper = std::make_unique<HelperConnection>(program, folders.data.path());
        logStart = testing::logSize();
        return *helper;
    }
    // The log of this test, complete once the helper has ended.
    std::string finishedLog() {
        // The helper is another process, so its last lines are certain to be in the log only after
        // it has ended. No exchange can follow this call; a test that needs to go on talking to
        // the helper reads the log with logSince or logGains instead.
        helper->finish();
        return testing::logSince(logStart);
    }
    fs::path profileFile(const std::string& device) const { return folders.models.voiceProfileURL(device); }
    fs::path learningFile(const std::string& device) const { return folders.models.voiceLearningURL(device); }

    // Declared before the helper, so it is destroyed after it: members go in reverse order, and
    // the process must not lose its model and data folders while it still runs.
    testing::HelperFolders folders;
    std::unique_ptr<HelperConnection> helper;
    std::size_t logStart = 0;
};

// Both builds must give the same answers, because here it is the absent model files that decide
// and not the kind of isolator built in. SenseVoice is installed so that nothing but isolation is
// missing.
TEST_F(VoiceRequests, WithoutIsolationModelsTheVoiceRequestsSayTheModelsAreMissing) {
    folders.installSenseVoice();
    for (const fs::path& program : {testing::productEngine, testing::testIsolatorEngine}) {
        auto& connection = start(program);
        EXPECT_EQ(connection.exchange({{"op", "enroll"}, {"device", "mic"}}, tone(8))["error"], "声纹模型还没下载");
        EXPECT_EQ(connection.exchange({{"op", "learn"}, {"device", "mic"}}, tone(8))["error"], "声纹模型还没下载");
        // The models are missing here as well, yet the reply names the device: a request without
        // one is refused before the models are looked at.
        EXPECT_EQ(connection.exchange({{"op", "learn"}}, tone(8))["error"], "no device");
        EXPECT_EQ(connection.exchange({{"op", "isoStart"}, {"id", "s"}, {"device", "mic"}})["ok"], false);
        // A load that asks for isolation still succeeds without its models, so a client can always
        // ask for it and get the ordinary recognizers.
        EXPECT_EQ(connection.exchange({{"op", "load"}, {"isolate", true}})["ok"], true);
        EXPECT_FALSE(fs::exists(profileFile("mic")));
        EXPECT_EQ(finishedLog().find("isolation: load"), std::string::npos); // nothing installed, nothing tried
    }
}

// Follows one device from a refused recording to a saved profile, then checks how that profile
// changes later requests: once it exists, passive learning for the device stops.
TEST_F(VoiceRequests, EnrolmentSavesTheDevicesProfile) {
    folders.installIsolation();
    auto& connection = start();
    // Two seconds hold too little speech. The refusal must come before anything is written, which
    // the check for the missing file below confirms.
    EXPECT_EQ(connection.exchange({{"op", "enroll"}, {"device", "mic"}, {"name", "USB"}}, tone(2))["error"],
              "录到的说话声太少，请再录一次");
    EXPECT_FALSE(fs::exists(profileFile("mic")));

    const auto enrolled = connection.exchange({{"op", "enroll"}, {"device", "mic"}, {"name", "USB"}}, tone(8));
    EXPECT_EQ(enrolled["ok"], true);
    EXPECT_DOUBLE_EQ(enrolled["seconds"].get<double>(), 8.0);
    const auto profile = VoiceProfile::load(profileFile("mic"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->deviceUID, "mic");
    EXPECT_EQ(profile->deviceName, "USB");
    EXPECT_FALSE(profile->learned);
    struct stat status {};
    ASSERT_EQ(::stat(profileFile("mic").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others, since the file describes a person's voice.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A name that is not a string counts as no name; it neither fails the request nor ends up in
    // the profile.
    EXPECT_EQ(connection.exchange({{"op", "enroll"}, {"device", "headset"}, {"name", 5}}, tone(8))["ok"], true);
    EXPECT_FALSE(VoiceProfile::load(profileFile("headset"))->deviceName);
    EXPECT_EQ(connection.exchange({{"op", "enroll"}}, tone(8))["error"], "no device");
    // With a profile on disk the learn request stops at once. The reply has none of the counting
    // fields "have", "need" and "made", and no learning state is started.
    const auto learned = connection.exchange({{"op", "learn"}, {"device", "mic"}}, tone(8));
    EXPECT_EQ(learned["verdict"], "hasProfile");
    EXPECT_EQ(learned.size(), 2u); // and "mem"
    EXPECT_FALSE(fs::exists(learningFile("mic")));
    const auto log = finishedLog();
    EXPECT_NE(log.find("isolation: loaded, extraction on test"), std::string::npos);
    EXPECT_NE(log.find("isolation: enrolled 8.0s"), std::string::npos);
}

// Walks the learning state through its whole life: a dictation that is skipped, five that are
// accepted, the profile made from them, and the removal of the state. Between requests the state
// lives in the learning file, which the test reads directly.
TEST_F(VoiceRequests, PassiveLearningMakesAProfileFromFiveAgreeingDictations) {
    folders.installIsolation();
    auto& connection = start();
    const json learn{{"op", "learn"}, {"device", "mic"}, {"name", "USB"}};

    // Silence has no speech to learn from. It still counts as seen and as skipped, so the state
    // file exists after it, but "have" stays at 0 of the 5 needed.
    const auto silent = connection.exchange(learn, testing::silence(8));
    EXPECT_EQ(silent["verdict"], "tooShort");
    EXPECT_EQ(silent["made"], false);
    EXPECT_EQ(silent["have"], 0);
    EXPECT_EQ(silent["need"], 5);
    auto state = VoiceLearning::load(learningFile("mic"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->seen, 1);
    EXPECT_EQ(state->skipped, 1);

    // A 90-second dictation counts with its first 60 seconds only.
    EXPECT_EQ(connection.exchange(learn, tone(90))["verdict"], "added");
    state = VoiceLearning::load(learningFile("mic"));
    ASSERT_EQ(state->clips.size(), 1u);
    EXPECT_DOUBLE_EQ(state->clips[0].seconds, 60.0);

    // The 90-second dictation was the first accepted one, so these three bring the count to 2, 3
    // and 4, still short of a profile.
    for (int dictation = 2; dictation <= 4; ++dictation) {
        const auto reply = connection.exchange(learn, tone(6));
        EXPECT_EQ(reply["have"], dictation);
        EXPECT_EQ(reply["made"], false);
    }
    const auto fifth = connection.exchange(learn, tone(6));
    EXPECT_EQ(fifth["verdict"], "added");
    EXPECT_EQ(fifth["have"], 5);
    EXPECT_EQ(fifth["made"], true);
    const auto profile = VoiceProfile::load(profileFile("mic"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->learned, true);
    EXPECT_EQ(profile->deviceName, "USB");
    // The clips add up to 60 + 4 × 6 = 84 seconds: the long dictation enters with its capped
    // length, not with 90.
    EXPECT_DOUBLE_EQ(profile->enrolledSeconds, 84.0);
    // The state has served its purpose once the profile is saved. From here on the profile answers
    // for the device, and the same request gets "hasProfile".
    EXPECT_FALSE(fs::exists(learningFile("mic")));
    EXPECT_EQ(connection.exchange(learn, tone(6))["verdict"], "hasProfile");

    const auto log = finishedLog();
    // No similarity was measured for the silent dictation, and the log shows -1.00 in its place.
    // The line with 4/5 below belongs to the fourth accepted dictation, so the count is logged
    // after the clip has been added.
    EXPECT_NE(log.find("isolation: learning USB: tooShort (min -1.00), 0/5"), std::string::npos);
    EXPECT_NE(log.find("isolation: learning USB: added (min 0.90), 4/5"), std::string::npos);
    EXPECT_NE(log.find("isolation: learned a voice profile for USB from 5 dictations (84.0s)"), std::string::npos);
}

// Covers two reasons to skip a dictation: its own parts do not resemble each other enough, or it
// does not fit the voice already enrolled for another device.
TEST_F(VoiceRequests, LearningRejectsTwoVoicesAndOtherPeople) {
    // Lowers the similarity the test isolator reports within one clip to 0.4, too little for a
    // single speaker. Without this setting it reports 0.90, as the last log check shows.
    folders.installIsolation({{"clipMinSimilarity", 0.4}});
    auto& connection = start();
    EXPECT_EQ(connection.exchange({{"op", "learn"}, {"device", "mic"}}, tone(6))["verdict"], "twoVoices");

    // Ends the first helper before its isolation files are replaced. The second one starts with
    // the default behaviour, while the learning file of "mic" stays where it is.
    helper.reset();
    folders.installIsolation();
    // This profile belongs to another device, and its voice lies on a different axis from the one
    // the test isolator hears. Learning for "mic" compares against it although "mic" has no
    // profile of its own.
    auto other = VoiceProfile::make(testing::FakeVoiceIsolator::axis(7), testing::FakeVoiceIsolator::axis(1), 30);
    other.deviceUID = "headset";
    other.save(profileFile("headset"));
    auto& again = start();
    EXPECT_EQ(again.exchange({{"op", "learn"}, {"device", "mic"}}, tone(6))["verdict"], "notTheUser");
    const auto state = VoiceLearning::load(learningFile("mic"));
    ASSERT_TRUE(state);
    // The first helper's rejected dictation is counted too: the state was read back from disk by
    // the second process, so 1 + 1 gives 2 seen and 2 skipped.
    EXPECT_EQ(state->seen, 2);
    EXPECT_EQ(state->skipped, 2);
    // The request carried no name, so the log speaks of "a device".
    EXPECT_NE(finishedLog().find("isolation: learning a device: notTheUser (min 0.90), 0/5"), std::string::npos);
}

// The isolation branch of "transcribe", with the tiny primary recognizer and the test isolator.
class IsolatedTranscription : public VoiceRequests {
protected:
    // Installs just the recognizer. The isolation files depend on the behaviour a test wants, so
    // startEnrolled adds them.
    void SetUp() override { folders.installSenseVoice(); }

    // A device with an enrolled profile and a helper whose isolator behaves as asked.
    HelperConnection& startEnrolled(const json& behaviour) {
        // The behaviour and the profile are written before the process starts, so the helper finds
        // both whenever it loads the isolator. A test may call this again for a second helper with
        // another behaviour.
        folders.installIsolation(behaviour);
        auto profile = VoiceProfile::make(testing::FakeVoiceIsolator::axis(0), testing::FakeVoiceIsolator::axis(1), 30);
        profile.deviceUID = "mic";
        profile.save(profileFile("mic"));
        return start();
    }
    // The values in `extra` replace the defaults key by key. A null, as in {"device", nullptr},
    // does not remove the key but sends it with a null value.
    static json transcribe(const json& extra = json::object()) {
        json request{{"op", "transcribe"}, {"isolate", true}, {"device", "mic"}, {"progress", true}};
        request.update(extra);
        return request;
    }
    // A reply whose "a" cannot be decoded gives an empty text instead of an exception, so a test
    // that relies on a transcript also checks that the text is not empty.
    static std::string text(const json& reply) { return EngineIPC::decode(reply["a"]).value_or(Transcript{}).text; }
    // "asr" and "voice" come from parallel work, in either order.
    static std::vector<std::string> sortedFirstTwo(std::vector<std::string> stages) {
        // Sorts the first two stages and leaves later ones in place. A "reasr+" that arrived too
        // early would therefore land among the first two and fail the comparison. The size check
        // keeps begin() + 2 within the vector when fewer frames came.
        if (stages.size() >= 2) std::sort(stages.begin(), stages.begin() + 2);
        return stages;
    }

    const std::vector<float> speech = testing::recording("speech-10s");
};

// The reference text comes from the same helper without isolation, so the comparison does not
// depend on what the tiny recognizer makes of the recording.
TEST_F(IsolatedTranscription, ADecisionWithoutRemovalKeepsTheRawTranscripts) {
    auto& connection = startEnrolled({{"stage", "precheck"}});
    const auto raw = text(connection.exchange({{"op", "transcribe"}}, speech));
    std::vector<std::string> progress;
    const auto reply = connection.exchange(transcribe(), speech, &progress);
    EXPECT_EQ(sortedFirstTwo(progress), (std::vector<std::string>{"asr", "voice"}));
    EXPECT_EQ(text(reply), raw);
    const auto decision = EngineIPC::decodeIsolation(reply["iso"]);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->stage, VoiceIsolation::Decision::Stage::precheck);

    progress.clear();
    // Turning progress off silences the frames and nothing else: the reply still carries the
    // decision.
    const auto quiet = connection.exchange(transcribe({{"progress", false}}), speech, &progress);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(EngineIPC::decodeIsolation(quiet["iso"]));
    EXPECT_NE(finishedLog().find("isolation: precheck (min 0.30, removed 0.0s) in "), std::string::npos);
}

// Rebuilds by hand the audio the isolator should leave, recognizes it without isolation, and
// expects the isolated request to arrive at the same text.
TEST_F(IsolatedTranscription, RemovedSpeechIsRecognisedAgainAfterBothProgressFrames) {
    auto& connection = startEnrolled({{"stage", "extracted"}, {"keepSeconds", 2.5}, {"otherSeconds", 7.5}});
    std::vector<float> cleaned = speech;
    // Keeping 2.5 seconds at 16000 samples a second means 40000 samples; the remaining 7.5 seconds
    // become silence, and the length stays the same.
    std::fill(cleaned.begin() + 40000, cleaned.end(), 0.0f);
    const auto raw = text(connection.exchange({{"op", "transcribe"}}, speech));
    const auto expected = text(connection.exchange({{"op", "transcribe"}}, cleaned));
    // If the silence did not change the text, the comparison below could not tell the cleaned
    // transcript from the raw one.
    ASSERT_NE(raw, expected);

    std::vector<std::string> progress;
    const auto reply = connection.exchange(transcribe(), speech, &progress);
    // The plus sign marks that speech was removed. The second recognition can start only when the
    // cleaned audio exists, so its frame comes last.
    EXPECT_EQ(sortedFirstTwo(progress), (std::vector<std::string>{"asr", "voice+", "reasr+"}));
    EXPECT_EQ(text(reply), expected);
    EXPECT_EQ(EngineIPC::decodeIsolation(reply["iso"])->otherSeconds, 7.5f);
    const auto log = finishedLog();
    EXPECT_NE(log.find("isolation: extracted (min 0.30, removed 7.5s) in "), std::string::npos);
    EXPECT_NE(log.find("isolation: recognized the cleaned audio again ("), std::string::npos);
}

// Isolation needs a device that has a profile. Both requests in the loop lack this, one with a
// null device and one with a device nobody enrolled, and must act like plain transcriptions even
// though they ask for isolation and progress.
TEST_F(IsolatedTranscription, WithoutDeviceOrProfileThereIsNoIsolation) {
    auto& connection = startEnrolled({{"stage", "extracted"}});
    EXPECT_EQ(connection.exchange({{"op", "isoStart"}, {"id", "s1"}, {"device", "mic"}})["ok"], true);
    connection.exchange({{"op", "isoFeed"}, {"id", "s1"}}, speech);
    for (const json& request : {transcribe({{"device", nullptr}, {"session", "s1"}}),
                                transcribe({{"device", "headset"}, {"session", "s1"}})}) {
        std::vector<std::string> progress;
        const auto reply = connection.exchange(request, speech, &progress);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(reply["iso"].is_null());
        EXPECT_FALSE(text(reply).empty());
    }
    // The session named in those requests is still in the table.
    connection.exchange(transcribe({{"session", "s1"}}), speech);
    const auto log = finishedLog();
    // These lines come from the last request, which names the enrolled device. They show that the
    // session fed at the start was used, so the two requests before it did not consume it.
    EXPECT_NE(log.find("isolation: spans 1, ready before stop 1"), std::string::npos);
    EXPECT_NE(log.find("s (prepared while recording)"), std::string::npos);
}

// Sessions let go by a new session, a cancel or a transcription end beside the request loop: its
// replies never wait for the work such a session still has running.
TEST_F(IsolatedTranscription, LettingASessionGoNeverHoldsUpTheReplies) {
    // With this behaviour the end of a session waits until the file "release" exists and then adds
    // a line to "release.closed". The test can thus hold a session in its ending while it watches
    // the replies.
    auto& connection = startEnrolled({{"sessionClose", "release"}});
    const fs::path isolation = folders.models.isolationDir();
    // Counts the lines, one for each session that has ended. Before the first one the file does
    // not exist, the stream yields nothing and the count is 0.
    const auto closed = [&] {
        std::ifstream lines(isolation / "release.closed");
        return std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
    };
    long opened = 0;
    // Returns nothing because ASSERT_EQ needs a void function. A failed assertion leaves just this
    // lambda, with `opened` not increased.
    const auto open = [&](const std::string& id) {
        ASSERT_EQ(connection.exchange({{"op", "isoStart"}, {"id", id}, {"device", "mic"}})["ok"], true);
        ++opened;
    };
    struct Case {
        std::string session;
        json request;
    };
    // Each case lets its session go in a different way. The totals run on across the cases: the
    // first opens s1 and s2, so 2 sessions must have ended by its close, then 3 after the second
    // case and 4 after the third.
    const Case cases[] = {{"s1", {{"op", "isoStart"}, {"id", "s2"}, {"device", "mic"}}},
                          {"s2", {{"op", "isoCancel"}, {"id", "s2"}}},
                          {"s3", transcribe({{"session", "s3"}})}};
    for (const Case& test : cases) {
        // Without the file, sessions are held in their ending again. In the first round there is
        // nothing to remove, which is not an error.
        fs::remove(isolation / "release");
        open(test.session);
        const bool transcribing = test.request["op"] == "transcribe";
        if (transcribing) connection.exchange({{"op", "isoFeed"}, {"id", test.session}}, speech);
        const long before = closed();
        connection.exchange(test.request, transcribing ? std::optional(speech) : std::nullopt);
        if (test.request["op"] == "isoStart") ++opened;
        EXPECT_EQ(closed(), before) << test.request; // answered while the session was still ending
        std::ofstream(isolation / "release") << "";
        // Whatever is still open ends now, at once.
        connection.exchange({{"op", "isoCancel"}, {"id", "s2"}});
        // The endings run beside the request loop, so they may come a little after the last reply;
        // the test waits for the count instead of reading it once.
        EXPECT_TRUE(testing::eventually([&] { return closed() == opened; })) << test.request;
    }
}

// The helper's end, by "quit" or by the end of its input, waits for the work it started: an open
// session, and a load still running.
TEST_F(IsolatedTranscription, TheHelperEndsOnlyAfterItsSessionsAndLoads) {
    const fs::path isolation = folders.models.isolationDir();
    // The null value stands for the ending without a request: `end` then sends nothing and just
    // finishes the connection.
    for (const json& ending : {json{{"op", "quit"}}, json()}) {
        const auto end = [&] {
            if (!ending.is_null()) helper->send(ending);
            EXPECT_EQ(helper->finish().exitCode, 0);
        };
        // The file left by the previous round would satisfy the check below even if this helper's
        // session never ended.
        fs::remove(isolation / "release.closed");
        auto& withSession = startEnrolled({{"sessionClose", "release"}});
        // Written beforehand so that the session can end at once. Otherwise the helper would wait
        // for it and finish() would not return.
        std::ofstream(isolation / "release") << "";
        ASSERT_EQ(withSession.exchange({{"op", "isoStart"}, {"id", "s1"}, {"device", "mic"}})["ok"], true);
        end();
        EXPECT_TRUE(fs::exists(isolation / "release.closed")) << ending;

        // Opening the isolator takes a second here, so the load has been answered but still runs
        // when the helper is told to end.
        auto& loading = startEnrolled({{"openSeconds", 1}});
        // Must come before the load request, because the file is the trace that a finished load
        // leaves behind.
        fs::remove(isolation / "opened");
        ASSERT_EQ(loading.exchange({{"op", "load"}, {"isolate", true}})["ok"], true);
        end();
        EXPECT_TRUE(fs::exists(isolation / "opened")) << ending;
    }
}

// A prepared session may stand in for the recording only if it was fed all of it. The first half
// feeds everything and expects the prepared result; the second leaves out the rest and expects
// isolation from the start.
TEST_F(IsolatedTranscription, ASessionServesOnlyTheAudioItWasFed) {
    auto& connection = startEnrolled({{"stage", "rejected"}});
    const std::span<const float> all(speech);
    // Fed in two chunks, one of them empty; a session without "id" lives under "".
    EXPECT_EQ(connection.exchange({{"op", "isoStart"}, {"device", "mic"}})["ok"], true);
    EXPECT_EQ(connection.exchange({{"op", "isoFeed"}}, std::vector<float>(all.begin(), all.begin() + 50000))["ok"], true);
    connection.exchange({{"op", "isoFeed"}, {"id", ""}}, std::vector<float>{});
    // An id that is not a string counts as missing, so this chunk joins the session "" and
    // completes it: 50000 samples, none, and then the rest.
    connection.exchange({{"op", "isoFeed"}, {"id", 3}}, std::vector<float>(all.begin() + 50000, all.end()));
    connection.exchange(transcribe({{"session", ""}}), speech);
    ASSERT_TRUE(testing::logGains(logStart, "(prepared while recording)"));

    // A chunk missing: the whole recording is isolated instead.
    const auto before = testing::logSize();
    connection.exchange({{"op", "isoStart"}, {"id", "s2"}, {"device", "mic"}});
    connection.exchange({{"op", "isoFeed"}, {"id", "s2"}}, std::vector<float>(all.begin(), all.begin() + 50000));
    connection.exchange(transcribe({{"session", "s2"}}), speech);
    // The isolation line has to be there first; only then does the missing remark about
    // preparation prove anything.
    ASSERT_TRUE(testing::logGains(before, "isolation: rejected"));
    EXPECT_EQ(testing::logSince(before).find("prepared while recording"), std::string::npos);
}

// One session exists at a time. Feeding or cancelling one that is gone still gets an ok, so a
// client need not know whether its session was replaced. Both transcriptions name dropped sessions
// and are isolated from their whole recording.
TEST_F(IsolatedTranscription, ANewSessionOrACancelDropsTheOldOne) {
    auto& connection = startEnrolled({{"stage", "precheck"}});
    connection.exchange({{"op", "isoStart"}, {"id", "first"}, {"device", "mic"}});
    connection.exchange({{"op", "isoFeed"}, {"id", "first"}}, speech);
    EXPECT_EQ(connection.exchange({{"op", "isoStart"}, {"id", "second"}, {"device", "mic"}})["ok"], true);
    EXPECT_EQ(connection.exchange({{"op", "isoFeed"}, {"id", "first"}}, speech)["ok"], true); // feeds nothing
    connection.exchange({{"op", "isoFeed"}, {"id", "second"}}, speech);
    EXPECT_EQ(connection.exchange({{"op", "isoCancel"}, {"id", "second"}})["ok"], true);
    EXPECT_EQ(connection.exchange({{"op", "isoCancel"}, {"id", "second"}})["ok"], true);
    connection.exchange(transcribe({{"session", "first"}}), speech);
    connection.exchange(transcribe({{"session", "second"}}), speech);
    const auto log = finishedLog();
    EXPECT_NE(log.find("isolation: precheck"), std::string::npos);
    EXPECT_EQ(log.find("prepared while recording"), std::string::npos);
}

// Two kinds of failure, one during isolation and one while loading. In both the client still gets
// the "voice" frame and the raw transcript, with a null "iso" in place of a decision.
TEST_F(IsolatedTranscription, AFailingOrMissingIsolatorLeavesTheRawTranscripts) {
    auto& failing = startEnrolled({{"fails", true}});
    std::vector<std::string> progress;
    auto reply = failing.exchange(transcribe(), speech, &progress);
    EXPECT_EQ(sortedFirstTwo(progress), (std::vector<std::string>{"asr", "voice"}));
    EXPECT_TRUE(reply["iso"].is_null());
    EXPECT_FALSE(text(reply).empty());
    EXPECT_NE(finishedLog().find("isolation: failed: the test isolator failed"), std::string::npos);

    auto& unloadable = startEnrolled({{"loadFails", true}});
    for (int request = 0; request < 2; ++request) {
        progress.clear();
        reply = unloadable.exchange(transcribe(), speech, &progress);
        EXPECT_EQ(sortedFirstTwo(progress), (std::vector<std::string>{"asr", "voice"}));
        EXPECT_TRUE(reply["iso"].is_null());
    }
    // For enrolment an isolator that does not load gives the same message as one that is not
    // installed.
    EXPECT_EQ(unloadable.exchange({{"op", "enroll"}, {"device", "mic"}}, tone(8))["error"], "声纹模型还没下载");
    const auto log = finishedLog();
    std::size_t failures = 0;
    for (auto at = log.find("isolation: load failed: the test isolator refused to load"); at != std::string::npos;
         at = log.find("isolation: load failed", at + 1))
        ++failures;
    // Two transcriptions and one enrolment make three attempts, so a failed load is not remembered
    // within the process.
    EXPECT_EQ(failures, 3u); // every request tries again
}

} // namespace
} // namespace tarvish
