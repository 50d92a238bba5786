#include "Support/SmallDisk.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tarvish {
namespace {

TEST(JsonFileUserDefaults, KeepsAValueItCannotSaveAndLogsTheFailure) {
    testing::TemporaryFolder folder;
    { std::ofstream(folder / "not-a-folder") << "x"; }
    const auto file = folder / "not-a-folder" / "domain.json";
    JsonFileUserDefaults defaults(file);

    EXPECT_NO_THROW(defaults.set("key", 7));
    EXPECT_NO_THROW(defaults.remove("missing"));
    EXPECT_EQ(defaults.object("key"), nlohmann::json(7));

    Log::flushForTesting();
    const std::string log = Files::read(Log::url()).value_or("");
    EXPECT_NE(log.find("user defaults: could not save " + file.string()), std::string::npos) << log;
}

TEST(JsonFileUserDefaults, TextThatIsNotUtf8DoesNotStopLaterChangesFromBeingSaved) {
    testing::TemporaryFolder folder;
    const auto file = folder / "domain.json";
    JsonFileUserDefaults defaults(file);
    defaults.set("broken", "caf\xe9");
    defaults.set("later", true);

    JsonFileUserDefaults reread(file);
    EXPECT_EQ(reread.object("later"), nlohmann::json(true));
    EXPECT_EQ(reread.object("broken"), nlohmann::json("caf\xef\xbf\xbd"));
}

// A change the full disk refused reaches the file once space is back: with the next change, whatever it
// is, or when the quit asks.
TEST(JsonFileUserDefaultsOnASmallDisk, AFailedSaveIsTriedAgainAtTheNextChangeAndAtTheQuit) {
    const auto small = testing::smallDisk();
    if (!small) GTEST_SKIP() << "needs the small file system of with-small-disk.sh";
    const std::function<void(UserDefaults&)> retries[] = {
        [](UserDefaults& defaults) { defaults.remove("never-set"); },
        [](UserDefaults& defaults) { defaults.saveAgainIfFailed(); },
    };
    for (std::size_t which = 0; which < std::size(retries); ++which) {
        const auto file = *small / ("domain" + std::to_string(which) + ".json");
        JsonFileUserDefaults defaults(file);
        {
            testing::DiskFiller full(*small);
            defaults.set("language", "en");
            ASSERT_TRUE(defaults.saveFailure()) << which;
        }
        retries[which](defaults);
        EXPECT_FALSE(defaults.saveFailure()) << which;
        EXPECT_EQ(JsonFileUserDefaults(file).object("language"), nlohmann::json("en")) << which;
        std::filesystem::remove(file);
    }
}

} // namespace
} // namespace tarvish
