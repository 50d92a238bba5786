// Unpacking a backup onto a real, small file system (a private tmpfs, see with-small-disk.sh).
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/BackupArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

// A backup whose database is 2 GB of zeros: a few megabytes as an archive on the machine's disk.
TEST(BackupOnASmallDisk, ADatabaseLargerThanTheFreeSpaceIsRefusedBeforeAByteIsWritten) {
    const char* small = std::getenv("CORVANE_TEST_SMALL_DISK");
    if (!small) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
    testing::TemporaryFolder source;
    const fs::path database = source / "history.sqlite";
    {
        const int file = ::open(database.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, 2ll << 30), 0); // sparse: no disk used
        ::close(file);
    }
    BackupArchive::write(source / "backup.zip", {BackupArchive::Entry::file(BackupArchive::historyDatabase, database),
                                                 BackupArchive::Entry::bytes(BackupArchive::manifest, "{}")});
    fs::remove(database);

    const fs::path folder = fs::path(small) / "unpacked";
    fs::create_directory(folder);
    try {
        BackupArchive::unpack(source / "backup.zip", folder);
        ADD_FAILURE() << "a backup larger than the disk was unpacked";
    } catch (const BackupArchive::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("free"), std::string::npos) << failure.what();
    }
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

} // namespace
} // namespace tarvish
