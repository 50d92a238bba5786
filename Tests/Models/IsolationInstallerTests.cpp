// The voice-isolation set: adoption from an application's copy, resumable download, space, removal.
#include "Models/ModelServer.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::ModelServer;
using testing::StandInReply;
using testing::StandInRequest;
using testing::StoreFixture;
using Progress = ModelManager::Progress;

// Serves a small three-file set of 1,505,000 bytes in all, with a manifest whose digests are
// computed from the served content. Tests change the disk, the server's script or the manifest and
// then call install.
class IsolationSet : public ::testing::Test {
protected:
    IsolationSet() {
        for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
                 {"campp_wav.onnx", 1'500'000}, {"ps4_speaker.onnx", 2000}, {"ps4_extract.safetensors", 3000}}) {
            contents[name] = testing::randomBytes(size, static_cast<unsigned>(size));
            manifest.files.push_back({name, testing::sha256Of(contents[name]), static_cast<std::int64_t>(size)});
            server.serve("/models/isolation/v1/" + name, contents[name]);
        }
        manifest.version = "v1";
        Files::createPrivateDirectory(store.root);
        // The voice model is in place from the start, so the removal test can show that it
        // survives.
        Files::writeAtomically(models().vadModel(), "vad");
    }
    ModelManager& models() { return *store.models; }
    // Without bundles there is no copy to adopt, so files not already on disk have to come from
    // the server. Progress ends up in reports.
    void install(const std::vector<fs::path>& bundles = {}) {
        models().installIsolation(models().isolationBaseURL(), manifest, bundles, record);
    }
    // Lays out an application's copy of the set in a folder of its own and returns that folder,
    // ready to be passed to install.
    fs::path bundle(const std::string& name, bool damaged = false) {
        const fs::path folder = store.folder / name / "IsolationModels";
        fs::create_directories(folder);
        for (const auto& [file, content] : contents) Files::writeAtomically(folder / file, content);
        // The replacement has the right size of 2000 bytes, so only the digest can tell it from
        // the real file.
        if (damaged) Files::writeAtomically(folder / "ps4_speaker.onnx", std::string(2000, 'x'));
        return folder;
    }
    // Lists the dot names directly under the store root, which is where download, adoption and
    // staging folders live. It does not descend, so the .complete marker inside the installed set
    // is not counted.
    std::vector<std::string> hidden() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(store.root))
            if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename());
        return names;
    }
    // An installed set means a marker holding the manifest's version, every file equal byte for
    // byte, and no working folder left beside it.
    void expectInstalled() {
        EXPECT_TRUE(models().hasIsolationModels(manifest));
        EXPECT_EQ(Files::read(models().isolationDir() / ".complete"), "v1");
        for (const auto& [name, content] : contents) EXPECT_EQ(Files::read(models().isolationDir() / name), content);
        EXPECT_TRUE(hidden().empty());
    }

    // Must stay ahead of the store, which is constructed from it; members are initialized in the
    // order of declaration.
    ModelServer server;
    StoreFixture store{server};
    IsolationManifest manifest;
    std::map<std::string, std::string> contents;
    std::vector<Progress> reports;
    // Captures this, so it writes to the reports of the fixture it belongs to.
    ModelManager::ProgressHandler record = [this](const Progress& progress) { reports.push_back(progress); };
};

TEST_F(IsolationSet, TheCurrentSetIsTheOneTheStoreTestsFor) {
    const IsolationManifest& current = IsolationManifest::current();
    EXPECT_EQ(current.version, "v1");
    EXPECT_EQ(current.totalBytes(), 141'582'619);
    EXPECT_EQ(models().isolationBaseURL(), server.url("/models/isolation/v1/"));
    EXPECT_TRUE(models().isolationAvailable(manifest));
}

TEST_F(IsolationSet, ABuildWithoutTheDigestsOrTheHostRefusesTheSetBeforeAnyByteIsFetched) {
    // The test build is configured with neither, like a build from a plain clone.
    EXPECT_FALSE(IsolationManifest::current().hasDigests());
    EXPECT_FALSE(models().isolationAvailable(IsolationManifest::current()));
    IsolationManifest unpinned = manifest;
    // One file without a digest is enough to make the whole set unavailable.
    unpinned.files[1].sha256.clear();
    ModelSources hostless = server.sources();
    hostless.downloadService.clear();
    StoreFixture withoutHost(server, hostless);
    const auto refuses = [&](const ModelManager& store, const IsolationManifest& set) {
        try {
            // An intact application copy is offered as well, so the refusal has to come before
            // adoption and not just before the download.
            store.installIsolation(store.isolationBaseURL(), set, std::vector<fs::path>{bundle("Corvane.app")}, record);
            ADD_FAILURE() << "offered without digests or host";
        } catch (const ModelError& error) {
            EXPECT_EQ(error, ModelError::unavailable());
            EXPECT_EQ(error.description(), "此版本不提供");
        }
    };
    refuses(models(), IsolationManifest::current());
    refuses(models(), unpinned);
    // Here the digests are complete and only the host is missing, so each condition is tested
    // alone.
    refuses(*withoutHost.models, manifest);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(models().hasIsolationModels(manifest));
}

TEST_F(IsolationSet, AnApplicationsCopyIsAdoptedAfterADamagedOneWithoutDownloading) {
    const fs::path damaged = bundle("Damaged.app", true);
    const fs::path missing = store.folder / "Nowhere" / "IsolationModels";
    const fs::path good = bundle("Corvane.app");
    // The order matters: a folder that does not exist and a damaged copy come first, and neither
    // may stop the search before the good one.
    install({missing, damaged, good});
    expectInstalled();
    EXPECT_TRUE(server.requests().empty());
    // Adoption reports only its end, with no download steps before it.
    EXPECT_EQ(reports, (std::vector<Progress>{{1.0, "完成"}}));
}

TEST_F(IsolationSet, MissingFilesAreDownloadedAndACutOneResumesInTheNextRun) {
    server.script([&](const StandInRequest& request, int number) -> std::optional<StandInReply> {
        // Requests 0 to 3 use up the four attempts of the first run: one cut transfer, then three
        // 503 replies. Later requests get the normal file.
        if (number > 3) return std::nullopt;
        if (number > 0) return ModelServer::reply(503, "busy");
        StandInReply reply = server.file(request); // the first file breaks off, then the host is busy
        reply.cutAfter = 1'100'000;
        return reply;
    });
    EXPECT_THROW(install(), ModelError);
    // Four attempts have three waits between them, each twice as long as the one before.
    EXPECT_EQ(store.waits, (std::vector<double>{1.0, 2.0, 4.0}));
    const fs::path part = store.root / ".download-isolation-v1" / "campp_wav.onnx.part";
    EXPECT_EQ(fs::file_size(part), 1'100'000u); // kept for the next run
    EXPECT_FALSE(models().hasIsolationModels(manifest));

    server.script(nullptr);
    reports.clear();
    install();
    expectInstalled();
    const auto requests = server.requests();
    // The first run made requests 0 to 3, so index 4 is the first of the second run. It asks for
    // the bytes after the 1,100,000 already kept.
    EXPECT_EQ(requests[4].header("range"), "bytes=1100000-");
    // Progress is measured over the whole set and counts the kept bytes from the first report:
    // 1,100,000 of 1,505,000 is about 0.73.
    EXPECT_NEAR(reports.front().fraction, 1'100'000.0 / 1'505'000.0, 1e-9);
    EXPECT_EQ(reports.front().message, "下载声纹模型");
    EXPECT_EQ(reports.back(), (Progress{1.0, "完成"}));
}

TEST_F(IsolationSet, InstalledFilesWithoutTheMarkerAreReusedAndTheSetPlacedAgain) {
    fs::create_directories(models().isolationDir());
    // All files are written but no .complete marker, so the set does not count as installed and
    // install has to check each file.
    for (const auto& [name, content] : contents) Files::writeAtomically(models().isolationDir() / name, content);
    Files::writeAtomically(models().isolationDir() / "ps4_extract.safetensors", "damaged");
    install();
    expectInstalled();
    ASSERT_EQ(server.requests().size(), 1u); // only the damaged file
    EXPECT_EQ(server.requests()[0].path, "/models/isolation/v1/ps4_extract.safetensors");
}

TEST_F(IsolationSet, ATruncatedFileUnderItsFinalNameInTheDownloadFolderIsFetchedAgain) {
    const fs::path folder = store.root / ".download-isolation-v1";
    fs::create_directories(folder);
    Files::writeAtomically(folder / "ps4_speaker.onnx", contents["ps4_speaker.onnx"]);
    // Unfinished files normally end in .part. This one has its final name but only 1000 of
    // 1,500,000 bytes, so the name alone must not count as proof of a complete file.
    Files::writeAtomically(folder / "campp_wav.onnx", contents["campp_wav.onnx"].substr(0, 1000));
    install();
    expectInstalled();
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    // The intact ps4_speaker.onnx is not requested again; the other two come in the manifest's
    // order.
    EXPECT_EQ(paths, (std::vector<std::string>{"/models/isolation/v1/campp_wav.onnx",
                                               "/models/isolation/v1/ps4_extract.safetensors"}));
}

TEST_F(IsolationSet, TooLittleSpaceIsReportedBeforeAnythingIsFetched) {
    store.capacity = 1'000'000;
    try {
        install();
        FAIL() << "installed without space";
    } catch (const ModelError& error) {
        // The need is the set plus a spare of 50,000,000 bytes, 51,505,000 in all, against
        // 1,000,000 available.
        EXPECT_EQ(error, ModelError::diskFull(1'505'000 + 50'000'000, 1'000'000));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(store.temporaryFiles().empty());
    EXPECT_FALSE(models().hasIsolationModels(manifest));
}

TEST_F(IsolationSet, RemovalTakesTheSetAndAbandonedFoldersButNotTheVoiceModel) {
    install();
    // These are leftovers of a download of another version, of an adoption and of a staging step.
    // Cleaning up must go by the kind of folder, not just by the current version's name.
    for (const char* name : {".download-isolation-v0", ".adopt-isolation-X", ".staging-isolation"})
        fs::create_directories(store.root / name);
    models().discardIsolationDownload();
    EXPECT_TRUE(hidden().empty());
    // Discarding a download must not touch the set that is already installed.
    EXPECT_TRUE(models().hasIsolationModels(manifest));
    models().removeIsolation();
    EXPECT_FALSE(fs::exists(models().isolationDir()));
    EXPECT_TRUE(fs::exists(models().vadModel()));
}

} // namespace
} // namespace tarvish
