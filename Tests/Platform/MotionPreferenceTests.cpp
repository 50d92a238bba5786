// Runs against the real GSettings, with the key-file back-end in a private folder so that the test
// neither reads nor changes the developer's desktop settings.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/MotionPreference.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tarvish {
namespace {

class MotionPreferenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GLib reads both variables once, on first use, so they are set before anything touches it.
        folder = new testing::TemporaryFolder;
        ::setenv("XDG_CONFIG_HOME", folder->path().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        std::filesystem::create_directories(folder->path() / "glib-2.0/settings");
        std::ofstream(folder->path() / "glib-2.0/settings/keyfile")
            << "[org/gnome/desktop/interface]\nenable-animations=false\n";
    }
    static void TearDownTestSuite() { delete folder; }

    static testing::TemporaryFolder* folder;
};

testing::TemporaryFolder* MotionPreferenceTest::folder = nullptr;

void setAnimations(bool enabled) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", enabled);
    g_settings_sync();
    g_object_unref(settings);
}

TEST_F(MotionPreferenceTest, FollowsTheDesktopAnimationSwitchAsItChanges) {
    const MotionPreference& preference = MotionPreference::system();
    EXPECT_TRUE(preference.reduceMotion()) << "the stored setting turns animations off";
    setAnimations(true);
    EXPECT_FALSE(preference.reduceMotion());
    setAnimations(false);
    EXPECT_TRUE(preference.reduceMotion());
}

} // namespace
} // namespace tarvish
