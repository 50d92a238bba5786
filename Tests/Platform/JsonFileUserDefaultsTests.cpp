#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>

#include <fstream>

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

} // namespace
} // namespace tarvish
