// The speech model installers against a loopback model host.
#include "Models/ModelServer.h"
#include "Models/TarArchive.h"
#include "Support/SpeechFixtures.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::ModelServer;
using Entry = testing::ArchiveEntry;
using testing::tarBz2;
using testing::StandInReply;
using testing::StandInRequest;
using testing::StoreFixture;
using Progress = ModelManager::Progress;

// The paths under which the installer asks the loopback host for the two files. They have to match
// what the sources lead to, or the server answers 404.
constexpr const char* archivePath =
    "/k2-fsa/sherpa-onnx/releases/download/asr-models/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2024-07-17.tar.bz2";
constexpr const char* vadPath = "/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx";
constexpr const char* top = "sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2024-07-17/";

// A test calls offer() first: until then `store` is empty and models() may not be used. The
// digests are taken from the bytes offered, so the download's check passes.
class SpeechInstaller : public ::testing::Test {
protected:
    void offer(const std::string& archive) {
        server.serve(vadPath, vad);
        server.serve(archivePath, archive);
        sources.vadSHA256 = testing::sha256Of(vad);
        sources.senseVoiceSHA256 = testing::sha256Of(archive);
        // Builds a new store in a new folder, so a second offer() starts with nothing installed.
        // The sources are copied in here; later changes to them do not reach the store.
        store.emplace(server, sources);
    }
    ModelManager& models() { return *store->models; }
    std::vector<std::string> rootEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(store->root)) names.push_back(entry.path().filename());
        // The order of a directory listing is not defined, hence the sort. Names with a leading
        // dot are listed too, so leftover staging would show.
        std::sort(names.begin(), names.end());
        return names;
    }

    ModelServer server;
    ModelSources sources = server.sources();
    std::optional<StoreFixture> store;
    std::string vad = *Files::read(testing::testVADModel);
    std::vector<Progress> reports;
    ModelManager::ProgressHandler record = [this](const Progress& progress) { reports.push_back(progress); };
};

TEST_F(SpeechInstaller, SenseVoiceIsUnpackedAndOnlyItsFilesAreKept) {
    // The text "model" happens to be one whole message: its first byte, 0x6d, is the tag of field
    // 13 with a four-byte value, and "odel" are those four bytes. A word of another length could
    // count as cut short.
    offer(tarBz2({{std::string(top) + "model.int8.onnx", "model"},
                  {std::string(top) + "tokens.txt", "tokens"},
                  {std::string(top) + "test_wavs/zh.wav", "audio"}}));
    models().installSenseVoice(record);
    EXPECT_TRUE(models().hasSenseVoice());
    EXPECT_EQ(Files::read(models().vadModel()), vad);
    EXPECT_EQ(Files::read(models().senseVoiceDir() / "model.int8.onnx"), "model");
    EXPECT_EQ(Files::read(models().senseVoiceDir() / "tokens.txt"), "tokens");
    EXPECT_FALSE(fs::exists(models().senseVoiceDir() / "LICENSE")); // none in the archive
    EXPECT_EQ(rootEntries(), (std::vector<std::string>{"sense-voice", "silero_vad.onnx"})); // no staging
    EXPECT_TRUE(store->temporaryFiles().empty());
    // Ends the test if there are too few reports, as the indexes below would run off the start.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back(), (Progress{1.0, "完成"}));
    EXPECT_EQ(reports[reports.size() - 2], (Progress{0.96, "解压模型"}));
    // Downloading fills the bar up to 0.95; unpacking and the end take the rest.
    EXPECT_EQ(reports[reports.size() - 3], (Progress{0.95, "下载中文/英文语音模型"}));

    // Installed: nothing is asked and nothing reported.
    const auto requests = server.requests().size();
    reports.clear();
    models().installSenseVoice(record);
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(reports.empty());
}

// A copy cut short (placed by hand, or left by an older build) is no installed model: both files are
// fetched again, as is a whole file that is no voice-activity model. Another valid voice-activity model
// than the store's is kept.
TEST_F(SpeechInstaller, ModelFilesCutShortOrOfAnotherKindAreFetchedAgain) {
    const std::string model = "\x3a\x05" "model";
    offer(tarBz2({{std::string(top) + "model.int8.onnx", model}, {std::string(top) + "tokens.txt", "tokens"}}));
    // Makes the root as well, which the voice-activity file below needs.
    fs::create_directories(models().senseVoiceDir());
    // The graph announces five bytes and two are left, so the field ends too early.
    Files::writeAtomically(models().senseVoiceDir() / "model.int8.onnx", model.substr(0, 4));
    Files::writeAtomically(models().vadModel(), vad.substr(0, 3000));
    EXPECT_FALSE(models().hasSenseVoice());
    models().installSenseVoice(nullptr);
    EXPECT_EQ(Files::read(models().senseVoiceDir() / "model.int8.onnx"), model);
    EXPECT_EQ(Files::read(models().vadModel()), vad);
    EXPECT_TRUE(models().hasSenseVoice());

    Files::writeAtomically(models().vadModel(), model); // whole, but no voice-activity network
    EXPECT_FALSE(models().hasSenseVoice());
    models().installSenseVoice(nullptr);
    EXPECT_EQ(Files::read(models().vadModel()), vad);

    const std::string otherVAD = vad + "\x32\x04" "note";
    Files::writeAtomically(models().vadModel(), otherVAD);
    // The request count is the proof: had the store gone by the digest, it would have fetched this
    // file again.
    const auto requests = server.requests().size();
    models().installSenseVoice(nullptr);
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(Files::read(models().vadModel()), otherVAD);
}

TEST_F(SpeechInstaller, AnArchiveEntryLeadingOutOfTheStagingFolderRefusesTheArchive) {
    struct Case {
        Entry hostile;
        std::string refusal;
    };
    // An entry's third value is the target of a symbolic link. `top` is one folder deep, so the
    // second of the two steps up in the first name leaves the staging folder. The last two entries
    // lie inside it and are refused for where they point.
    const std::vector<Case> cases{
        {{std::string(top) + "../../escaped.txt", "x"}, "would land outside the staging folder"},
        {{"/tmp/absolute-escape.txt", "x"}, "would land outside the staging folder"},
        {{std::string(top) + "link", "", "../../.."}, "points outside the staging folder"},
        {{std::string(top) + "rooted", "", "/etc"}, "points outside the staging folder"},
    };
    for (const Case& c : cases) {
        // A good model comes before the hostile entry, so the refusal has to leave nothing of that
        // behind either.
        offer(tarBz2({{std::string(top) + "model.int8.onnx", "model"}, c.hostile}));
        try {
            models().installSenseVoice(nullptr);
            ADD_FAILURE() << c.hostile.name << " was unpacked";
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), ModelError::Case::extract);
            EXPECT_EQ(error.description(), "解压模型失败");
            EXPECT_NE(error.detail().find(c.refusal), std::string::npos) << error.detail();
        }
        EXPECT_FALSE(models().hasSenseVoice());
        // The voice-activity model is a download of its own and is kept when the archive is
        // refused.
        EXPECT_EQ(rootEntries(), std::vector<std::string>{"silero_vad.onnx"}); // staging removed
        EXPECT_TRUE(store->temporaryFiles().empty());
        EXPECT_FALSE(fs::exists(store->folder / "escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/absolute-escape.txt"));
    }
}

// Adds a repository of two wanted files to the sources. The constructor builds no store; list()
// does that, so a test can serve its files first.
class WhisperInstaller : public SpeechInstaller {
protected:
    WhisperInstaller() {
        sources.whisperRepository = "owner/export";
        sources.whisperRevision = std::string(40, 'c');
        sources.whisperFiles = {"encoder.onnx", "tokens.txt"};
    }
    // Listing and files are asked for under the same revision, so both come from one state of the
    // repository.
    std::string listingPath() const { return "/api/models/owner/export/tree/" + sources.whisperRevision; }
    std::string filePath(const std::string& name) const {
        return "/owner/export/resolve/" + sources.whisperRevision + "/" + name;
    }
    void list(const nlohmann::json& listing) {
        server.serve(listingPath(), listing.dump());
        store.emplace(server, sources);
    }

    std::string encoder = testing::randomBytes(300, 2);
    std::string tokens = testing::randomBytes(100, 3);
};

TEST_F(WhisperInstaller, TheListedFilesAreFetchedWithTheirDigestsAndMarkedComplete) {
    server.serve(filePath("encoder.onnx"), encoder);
    server.serve(filePath("tokens.txt"), tokens);
    // The encoder's plain size is 1 and its lfs size 300; the report of 0.75 below shows that the
    // lfs size counts: 300 / (300 + 100). The 999 bytes of the file that is not wanted must stay
    // out of that total. The tokens have no lfs entry, so their plain size is used and there is no
    // digest to compare.
    list(nlohmann::json::array(
        {{{"type", "directory"}, {"path", "test_wavs"}},
         {{"type", "file"}, {"path", "encoder.onnx"}, {"size", 1}, {"lfs", {{"oid", testing::sha256Of(encoder)}, {"size", 300}}}},
         {{"type", "file"}, {"path", "encoder.full.onnx"}, {"size", 999}},
         {{"type", "file"}, {"path", "tokens.txt"}, {"size", 100}}}));
    models().installWhisper(record);
    EXPECT_TRUE(models().hasWhisper());
    EXPECT_EQ(Files::read(models().whisperDir() / "encoder.onnx"), encoder);
    EXPECT_EQ(Files::read(models().whisperDir() / "tokens.txt"), tokens);
    EXPECT_FALSE(fs::exists(models().whisperDir() / "encoder.full.onnx"));
    EXPECT_FALSE(fs::exists(store->root / ".staging-whisper"));
    EXPECT_EQ(server.requests()[0].path, listingPath());
    // The encoder is 300 of 400 bytes.
    EXPECT_NE(std::find(reports.begin(), reports.end(), Progress{0.75, "下载英文增强模型（Whisper）"}), reports.end());
    EXPECT_EQ(reports.back(), (Progress{1.0, "完成"}));
}

TEST_F(WhisperInstaller, AWrongDigestOrABadListingFailsAndLeavesNoStaging) {
    server.serve(filePath("encoder.onnx"), encoder);
    server.serve(filePath("tokens.txt"), tokens);
    struct Case {
        nlohmann::json listing;
        ModelError::Case failure;
    };
    // Gives no digest, so the cases built from such entries alone fail on the listing itself.
    const auto file = [](const std::string& path) { return nlohmann::json{{"type", "file"}, {"path", path}}; };
    // In turn: a digest that does not match; a path leading out of the folder, which spoils the
    // listing although that file is not wanted; a wanted file that is not listed; an entry without
    // a type.
    const std::vector<Case> cases{
        {nlohmann::json::array({{{"type", "file"}, {"path", "encoder.onnx"}, {"lfs", {{"oid", std::string(64, 'f')}}}},
                                file("tokens.txt")}),
         ModelError::Case::checksum},
        {nlohmann::json::array({file("encoder.onnx"), file("tokens.txt"), file("../../outside.onnx")}),
         ModelError::Case::listing},
        {nlohmann::json::array({file("encoder.onnx")}), ModelError::Case::listing}, // tokens missing
        {nlohmann::json::array({{{"path", "encoder.onnx"}}}), ModelError::Case::listing},
    };
    for (const Case& c : cases) {
        list(c.listing);
        try {
            models().installWhisper(nullptr);
            ADD_FAILURE() << "installed from " << c.listing.dump();
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), c.failure) << c.listing.dump();
        }
        EXPECT_FALSE(models().hasWhisper());
        EXPECT_FALSE(fs::exists(store->root / ".staging-whisper"));
    }
    EXPECT_FALSE(fs::exists(store->folder / "outside.onnx"));
}

TEST_F(WhisperInstaller, AListingAnsweredWithAnErrorIsNotRetried) {
    store.emplace(server, sources); // no listing: 404
    EXPECT_THROW(models().installWhisper(nullptr), ModelError);
    // One request in total: the 404 is taken as a final answer, and without a listing no file is
    // asked for.
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace tarvish
