/*
 * Checks how settings, folders and languages are taken from files and environment variables.
 * Values are written to a JSON file and read back through a second instance, and damaged files
 * must read as empty. The folder and language tests set variables of the whole process and do not
 * restore them, so each sets those it depends on before it asks.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"
#include "TarvishCore/Platform/PreferredLanguages.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tarvish;
using nlohmann::json;

TEST(JsonFileUserDefaults, KeepsValuesAcrossInstancesInAnOwnerOnlyFile) {
    tarvish::testing::TemporaryFolder folder;
    const auto file = JsonFileUserDefaults::fileForDomain(folder / "config", "app.corvane.Test");
    {
        // The block ends this instance before the file is opened again, so the values below can
        // only come from disk.
        JsonFileUserDefaults defaults(file);
        TarvishSettings settings;
        settings.dictionary = {"Corvane"};
        settings.save(defaults);
        defaults.set("corvane.flag", true);
        defaults.set("gone", 1);
        defaults.remove("gone");
    }
    JsonFileUserDefaults reopened(file);
    EXPECT_EQ(TarvishSettings::load(reopened).dictionary, std::vector<std::string>{"Corvane"});
    EXPECT_TRUE(reopened.boolean("corvane.flag"));
    EXPECT_FALSE(reopened.object("gone"));
    EXPECT_FALSE(reopened.data("corvane.flag")); // a Boolean is not a data blob
    // The flag and one entry that holds the whole of the settings; "gone" was removed again.
    EXPECT_EQ(reopened.dictionary().size(), 2u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Read and write for the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(JsonFileUserDefaults, DamagedFileReadsAsAnEmptyDomain) {
    tarvish::testing::TemporaryFolder folder;
    const auto file = folder / "damaged.json";
    // Text that does not parse, valid JSON that is not an object, and an empty file.
    for (const char* content : {"{not json", "[1]", ""}) {
        Files::writeAtomically(file, content);
        JsonFileUserDefaults defaults(file);
        EXPECT_TRUE(defaults.dictionary().empty()) << content;
        // With no stored values the settings equal freshly constructed ones.
        EXPECT_EQ(TarvishSettings::load(defaults), TarvishSettings{});
    }
}

// The folders come from the XDG variables when they hold absolute paths, else from the home folder.
TEST(StandardFolders, FollowTheXdgBaseDirectories) {
    tarvish::testing::TemporaryFolder folder;
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "cfg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    // Asked for only after the variables are set.
    const auto& folders = StandardFolders::current();
    EXPECT_EQ(folders.home, folder.path());
    EXPECT_EQ(folders.config, folder / "cfg");
    // XDG_DATA_HOME holds a relative path, so it is passed over and the default below the home
    // folder applies.
    EXPECT_EQ(folders.applicationSupport, folder / ".local/share");
    // The variable for state is unset, which leads to the same kind of default.
    EXPECT_EQ(folders.logsFolder(AppName::folder), folder / ".local/state/Corvane");
    EXPECT_EQ(folders.cachesFolder(AppName::folder), folder / "cache/Corvane");

    // The application's own domain lives in the configuration folder, named after its identifier.
    UserDefaults::standard().set("corvane.probe", 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "cfg" / (std::string(AppName::bundleID) + ".json")));
}

TEST(PreferredLanguages, ComeFromTheLocaleEnvironment) {
    EXPECT_EQ(languageTags("zh_TW.UTF-8"), std::vector<std::string>{"zh-TW"});
    // The list is split at the colons: "@cjk" is dropped, C names no language, and the second
    // en_GB adds nothing.
    EXPECT_EQ(languageTags("en_GB:zh_CN@cjk:C:en_GB"), (std::vector<std::string>{"en-GB", "zh-CN"}));
    EXPECT_TRUE(languageTags("POSIX").empty());

    ::setenv("LANGUAGE", "en_US:zh_HK", 1);
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    // The empty LC_ALL counts as unset, so LC_MESSAGES comes next and hides LANG: German follows
    // the two from LANGUAGE, and French is absent.
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"en-US", "zh-HK", "de-DE"}));
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    // Only LANG is left to decide.
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"fr-FR"});
    // A language other than Chinese leaves the script at simplified; zh_TW below turns it to
    // traditional.
    EXPECT_EQ(TarvishSettings{}.engineOptions().script, ChineseScript::simplified);
    ::setenv("LANG", "zh_TW.UTF-8", 1);
    EXPECT_EQ(TarvishSettings{}.engineOptions().script, ChineseScript::traditional);
}
