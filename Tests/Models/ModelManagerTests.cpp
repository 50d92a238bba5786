/*
 * Checks where ModelManager places models and voice profiles, and how it judges from the files on
 * disk whether a model set can be used. The tests share one fixture; they put files straight onto
 * the disk and ask the same manager again, so an answer has to follow the files as they are now,
 * not as they were when the manager was built. Nothing is downloaded: the model files are made-up
 * messages, empty files or the test voice-activity model. The profile tests save through
 * VoiceProfile and VoiceLearning and read back through the manager.
 */
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Platform/StandardFolders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order of their declaration: support gives the folder, root is a
// path inside it, and models is built on root. The profile folders lie beside the root, so they
// fall inside support too.
class ModelStore : public ::testing::Test {
protected:
    void touch(const fs::path& relative) { put(relative, ""); }
    void put(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((root / relative).parent_path());
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk
        // before the caller's next check.
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }

    testing::TemporaryFolder support;
    fs::path root = support / "Models";
    ModelManager models{root};
};

TEST_F(ModelStore, LayoutBelowAndBesideTheRoot) {
    EXPECT_EQ(models.vadModel(), root / "silero_vad.onnx");
    EXPECT_EQ(models.senseVoiceDir(), root / "sense-voice");
    EXPECT_EQ(models.whisperDir(), root / "whisper" / "sherpa-onnx-whisper-turbo");
    EXPECT_EQ(models.voiceProfilesDir(), support / "VoiceProfiles");
    EXPECT_EQ(models.legacyVoiceProfileURL(), support / "voice-profile.json");
    // A path ending in a slash has an empty last part, and its parent_path is the Models folder
    // itself. The manager has to allow for that, or the profiles would land in
    // Models/VoiceProfiles.
    EXPECT_EQ(ModelManager(support.path() / "Models/").voiceProfilesDir(), support / "VoiceProfiles");
    EXPECT_EQ(ModelManager::defaultRoot(), StandardFolders::current().applicationSupport / "Corvane" / "Models");
    EXPECT_FALSE(fs::exists(root)); // nothing is created
}

TEST_F(ModelStore, DeviceFilesShareOneHashedName) {
    // SHA-256 of no bytes begins e3b0c44298fc1c14.
    EXPECT_EQ(models.voiceProfileURL(""), support / "VoiceProfiles" / "e3b0c44298fc1c14.json");
    // Learning state has the profile's file name one folder deeper, so the two files of a device
    // cannot overwrite each other.
    EXPECT_EQ(models.voiceLearningURL(""), support / "VoiceProfiles" / "Learning" / "e3b0c44298fc1c14.json");
    // SHA-256 of "abc" begins ba7816bf8f01cfea.
    EXPECT_EQ(ModelManager::deviceFileName("abc"), "ba7816bf8f01cfea.json");
    EXPECT_EQ(models.voiceLearningURL("usb-mic").filename(), models.voiceProfileURL("usb-mic").filename());
    EXPECT_NE(models.voiceProfileURL("usb-mic"), models.voiceProfileURL("usb-mic-2"));
}

// One rule for the primary model's files however they came. A model file is one protocol-buffers
// message: a copy cut short ends inside a field and counts as missing, so that it is downloaded again.
// The voice-activity model is judged by what it holds, not by its digest: any network the recognizer
// reads serves. A load needs the tokens too, which the placed files' verdict adds.
TEST_F(ModelStore, TheSpeechModelsFilesAreJudgedByOneRuleWhateverTheirDigest) {
    // The tag 0x3a is field 7 with a length, 0x03 is the length. The literal is split because
    // \x03abc would be read as one long hexadecimal escape.
    const std::string model = "\x08\x07\x3a\x03" "abc"; // ir_version 7 and a graph of three bytes
    const std::string vad = *Files::read(testing::testVADModel);
    const std::string otherVAD = vad + "\x32\x04" "note"; // a doc_string after the graph: another valid file
    const fs::path modelFile = root / "sense-voice/model.int8.onnx", tokensFile = root / "sense-voice/tokens.txt";
    const fs::path vadFile = root / "silero_vad.onnx";
    using Reason = ModelFileFault::Reason;
    using Fault = std::optional<ModelFileFault>;
    struct Case {
        const char* what;
        std::optional<std::string> model, tokens, vad;
        Fault fault;  // senseVoiceFault: the rule
        // Also looks at the tokens, and stays empty when neither the model nor the tokens are
        // there: in the first two cases nothing was placed, although senseVoiceFault names the
        // missing model.
        Fault placed; // placedSenseVoiceFault
    };
    const std::string empty;
    // The model cut to 5 of its 7 bytes keeps the announced graph length of 3 but one byte of the
    // graph, so the field ends too early.
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}, ModelFileFault{modelFile}, {}},
        {"the voice-activity model alone, as a failed download leaves it", {}, {}, vad, ModelFileFault{modelFile}, {}},
        {"the release's files", model, "tokens", vad, {}, {}},
        {"another valid voice-activity model", model, "tokens", otherVAD, {}, {}},
        {"no tokens", model, {}, vad, {}, ModelFileFault{tokensFile}},
        {"no model", {}, "tokens", vad, ModelFileFault{modelFile}, ModelFileFault{modelFile}},
        {"no voice-activity model", model, "tokens", {}, ModelFileFault{vadFile}, ModelFileFault{vadFile}},
        {"a model cut short", model.substr(0, 5), "tokens", vad, ModelFileFault{modelFile, Reason::cutShort},
         ModelFileFault{modelFile, Reason::cutShort}},
        {"an empty model", empty, "tokens", vad, ModelFileFault{modelFile, Reason::cutShort},
         ModelFileFault{modelFile, Reason::cutShort}},
        {"a voice-activity model cut short", model, "tokens", vad.substr(0, vad.size() / 2),
         ModelFileFault{vadFile, Reason::cutShort}, ModelFileFault{vadFile, Reason::cutShort}},
        {"a whole model of another kind as the voice-activity model", model, "tokens", model,
         ModelFileFault{vadFile, Reason::notVoiceActivity}, ModelFileFault{vadFile, Reason::notVoiceActivity}},
    };
    for (const Case& c : cases) {
        // Without this, a file of an earlier case would fill the gap that the next case is about.
        fs::remove_all(root);
        if (c.model) put("sense-voice/model.int8.onnx", *c.model);
        if (c.tokens) put("sense-voice/tokens.txt", *c.tokens);
        if (c.vad) put("silero_vad.onnx", *c.vad);
        EXPECT_EQ(models.senseVoiceFault(), c.fault) << c.what;
        // The yes-or-no answer follows the rule without the tokens: the case with no tokens still
        // counts as installed.
        EXPECT_EQ(models.hasSenseVoice(), !c.fault) << c.what;
        EXPECT_EQ(models.placedSenseVoiceFault(), c.placed) << c.what;
    }
}

TEST_F(ModelStore, WhisperIsInstalledOnlyWithItsCompletionMarker) {
    fs::create_directories(models.whisperDir());
    touch("whisper/sherpa-onnx-whisper-turbo/turbo-encoder.int8.onnx");
    EXPECT_FALSE(models.hasWhisper());
    // The marker settles it: the folder holds one empty model file and still counts as installed.
    // An installer therefore has to write the marker last.
    touch("whisper/sherpa-onnx-whisper-turbo/.complete");
    EXPECT_TRUE(models.hasWhisper());
}

TEST_F(ModelStore, TheIsolationSetIsInstalledWithItsMarkerEveryFileAndTheVoiceActivityModel) {
    EXPECT_EQ(models.isolationDir(), root / "isolation");
    // The names come from the manifest, so the test follows a change of the set. Empty files are
    // enough here, even for the voice-activity model: this check asks whether files exist, not
    // what they hold.
    for (const auto& file : IsolationManifest::current().files) touch(fs::path("isolation") / file.name);
    touch("silero_vad.onnx");
    EXPECT_FALSE(models.hasIsolation());
    touch("isolation/.complete");
    EXPECT_TRUE(models.hasIsolation());
    fs::remove(root / "isolation/ps4_speaker.onnx");
    EXPECT_FALSE(models.hasIsolation());
    touch("isolation/ps4_speaker.onnx");
    fs::remove(root / "silero_vad.onnx");
    EXPECT_FALSE(models.hasIsolation());
}

TEST_F(ModelStore, ListsTheUsableProfilesNewestFirst) {
    EXPECT_TRUE(models.voiceProfiles().empty()); // no folder
    const auto profile = [](std::size_t size, int created, const char* device) {
        VoiceProfile made;
        made.cam.assign(size, 0.1f);
        made.ps4.assign(192, 0.1f);
        made.created = std::chrono::system_clock::from_time_t(1'700'000'000 + created);
        made.deviceUID = device;
        return made;
    };
    profile(192, 10, "old").save(models.voiceProfileURL("old"));
    profile(192, 20, "new").save(models.voiceProfileURL("new"));
    // The files from here on must be left out: one value too few in cam, an extension in capitals,
    // broken JSON, and a file in the Learning folder below. The three that are saved profiles
    // carry later times than "new", so a missed filter would put them at the head of the list.
    profile(191, 30, "short").save(models.voiceProfileURL("short"));
    profile(192, 40, "capitals").save(models.voiceProfilesDir() / "capitals.JSON");
    std::ofstream(models.voiceProfilesDir() / "broken.json") << "{";
    profile(192, 50, "learning").save(models.voiceLearningURL("learning"));
    std::vector<std::string> devices;
    for (const auto& listed : models.voiceProfiles()) devices.push_back(listed.deviceUID.value_or("?"));
    EXPECT_EQ(devices, (std::vector<std::string>{"new", "old"}));
}

TEST_F(ModelStore, TheLegacyProfileMovesToTheDeviceOnlyWhenItIsUsable) {
    const auto legacy = models.legacyVoiceProfileURL();
    fs::create_directories(legacy.parent_path());
    std::ofstream(legacy) << "{";
    EXPECT_EQ(models.migrateVoiceProfile("usb-mic", "USB Microphone"), ModelManager::ProfileMigration::unreadable);
    EXPECT_TRUE(fs::exists(legacy)); // undecodable: kept for the next try
    EXPECT_TRUE(models.voiceProfiles().empty());

    VoiceProfile old;
    old.cam.assign(192, 0.2f);
    old.ps4.assign(192, 0.3f);
    old.save(legacy);
    // A file where the profile folder should be makes the save fail: the legacy file stays.
    std::ofstream(models.voiceProfilesDir()) << "";
    EXPECT_EQ(models.migrateVoiceProfile("usb-mic", "USB Microphone"), ModelManager::ProfileMigration::notSaved);
    EXPECT_TRUE(fs::exists(legacy));
    fs::remove(models.voiceProfilesDir());

    // The failed save above kept the legacy file, so its removal has to come after the new profile
    // is written; the other order could lose the profile.
    EXPECT_EQ(models.migrateVoiceProfile("usb-mic", "USB Microphone"), ModelManager::ProfileMigration::moved);
    EXPECT_FALSE(fs::exists(legacy));
    const auto moved = VoiceProfile::load(models.voiceProfileURL("usb-mic"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->deviceUID, "usb-mic");
    EXPECT_EQ(moved->deviceName, "USB Microphone");
    EXPECT_EQ(moved->ps4, old.ps4);
}

TEST_F(ModelStore, ReadsADevicesLearningStateOrNothing) {
    EXPECT_FALSE(models.voiceLearning("usb-mic"));
    VoiceLearning learning("usb-mic", "USB Microphone");
    learning.seen = 3;
    learning.save(models.voiceLearningURL("usb-mic"));
    EXPECT_EQ(models.voiceLearning("usb-mic"), learning);
    // Valid JSON of the wrong shape reads as no state, just as a missing file does, and does not
    // throw.
    std::ofstream(models.voiceLearningURL("usb-mic")) << "[]";
    EXPECT_FALSE(models.voiceLearning("usb-mic"));
}

} // namespace
} // namespace tarvish
