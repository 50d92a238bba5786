// Running out of disk on a real, small file system (a private tmpfs, see with-small-disk.sh).
#include "Models/ModelServer.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Models/ModelFiles.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using testing::ModelServer;

// Runs the model manager with both its store and its temporary folder on a file system of about 4
// MiB, while the server offers a file of 6 MiB.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("CORVANE_TEST_SMALL_DISK");
        // Skipping here leaves disk empty and the manager unbuilt. TearDown still runs after a
        // skip, which is why it checks disk first.
        if (!folder) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
        disk = folder;
        fs::create_directories(disk / "tmp");
        ModelManager::Environment environment;
        environment.sources = server.sources();
        environment.temporaryFolder = disk / "tmp";
        // Waits between attempts return at once, so a retry would cost no time but would still
        // show up as a second request.
        environment.sleep = [](std::chrono::duration<double>, std::stop_token) {};
        models.emplace(disk / "Models", server.server().trustingConfiguration(), std::move(environment));
        server.serve("/big.onnx", testing::randomBytes(6 * 1'048'576));
    }
    void TearDown() override {
        if (!disk.empty()) {
            EXPECT_TRUE(fs::is_empty(disk / "tmp")); // nothing left behind
        }
    }

    ModelServer server;
    fs::path disk;
    // Optional because the manager needs the path of the disk, which is known only in SetUp.
    std::optional<ModelManager> models;
};

TEST_F(SmallDisk, ADownloadThatFillsTheDiskIsReportedAndRemoved) {
    try {
        models->download(server.url("/big.onnx"), std::nullopt, nullptr);
        // FAIL returns from the test instead of throwing, so the catch-all below does not swallow
        // it.
        FAIL() << "6 MiB fitted on 4 MiB";
    } catch (...) {
        const DownloadFailure failure(std::current_exception());
        EXPECT_EQ(failure.message, "磁盘空间不够，下载停下了。清理一些空间后再试。");
        EXPECT_FALSE(failure.offline);
    }
    EXPECT_EQ(server.requests().size(), 1u); // not worth another attempt
}

TEST_F(SmallDisk, TheIsolationSetIsRefusedBeforeItsDownloadWhenTheVolumeIsTooSmall) {
    // The digest is a placeholder that is never compared, since the refusal comes before any byte
    // arrives.
    IsolationManifest manifest{"v1", {{"big.onnx", std::string(64, '0'), 6 * 1'048'576}}};
    fs::create_directories(disk / "Models");
    std::ofstream(models->vadModel()) << "vad";
    try {
        models->installIsolation(server.url("/"), manifest, std::vector<fs::path>{}, nullptr);
        FAIL() << "no space check";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.kind(), ModelError::Case::diskFull);
        // 6,291,456 bytes for the file plus the spare of 50,000,000 make 56,291,456.
        EXPECT_EQ(error.needed(), 6 * 1'048'576 + 50'000'000);
        EXPECT_LT(error.available(), 4 * 1'048'576 + 1);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SmallDisk, AMoveFromAnotherVolumeThatRunsOutOfSpaceLeavesNothingUnderTheFinalName) {
    // The temporary folder is on the machine's disk, the store on the small one.
    testing::TemporaryFolder elsewhere;
    const fs::path downloaded = elsewhere / "model.onnx";
    Files::writeAtomically(downloaded, testing::randomBytes(6 * 1'048'576));
    fs::create_directories(disk / "sense-voice");
    const fs::path placed = disk / "sense-voice" / "model.onnx";
    // A rename cannot cross file systems, so the move has to copy, and the copy of 6 MiB runs out
    // of space midway.
    EXPECT_THROW(ModelFiles::move(downloaded, placed), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(placed));
    // Checking the final name alone would miss a partial copy left under another name.
    EXPECT_TRUE(fs::is_empty(disk / "sense-voice"));
    EXPECT_EQ(fs::file_size(downloaded), 6u * 1'048'576); // still there for another try
}

} // namespace
} // namespace tarvish
