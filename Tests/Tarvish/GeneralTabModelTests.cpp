// The General page's model over a real application model in a private home: the interface language
// with a restart double, the updates and permission tables, the microphone rows from a device fixture,
// the key settings and launch at login through a real autostart folder.
#include "AppModelHarness.h"
#include "Tarvish/Settings/GeneralTabModel.h"
#include "Tarvish/Settings/InterfaceLanguage.h"
#include "Tarvish/Settings/MicrophonePicker.h"
#include "Tarvish/Settings/UpdatesSection.h"
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tarvish {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds a one-channel input record with a microphone port. The bus is what tells the kinds apart
// in these tests: "bluetooth" comes out with the headphone symbol, the default "pci" as built in.
// A record marked as a monitor is left out of the picker.
AudioDeviceRecord input(std::uint32_t id, std::string uid, std::string name, std::string bus = "pci",
                        bool monitor = false) {
    return {.id = id, .uid = std::move(uid), .name = std::move(name), .channels = 1, .bus = std::move(bus),
            .portType = "mic", .monitor = monitor};
}

// Starts the harness in the constructor but leaves the page unbuilt until a test first asks for
// it, so devices, permissions and stored languages can be prepared before the page exists. The
// services that would restart the application or touch the desktop only count their calls.
class GeneralPage : public ::testing::Test {
protected:
    GeneralPage() { home.start(); }

    // Builds the page once and returns the same one afterwards. Background tasks run inline on the
    // calling thread. The launch double reads launchFailure when it is called, not when the page
    // is built, so a test may set it at any time before the choice.
    GeneralTabModel& page() {
        if (!model)
            model = std::make_unique<GeneralTabModel>(
                *home.model, GeneralTabModel::Services{
                                 .audio = home.audio,
                                 .main = home.main,
                                 .background = [](Task task) { task(); },
                                 .languageDefaults = languageDefaults,
                                 .restart = {.launch = [this] { ++launches; return launchFailure; },
                                             .quit = [this] { ++quits; }},
                                 .enableAccessibility = [this] { ++accessibilityEnabled; },
                                 .onTriggerChanged = [this] { ++triggerChanges; },
                             });
        return *model;
    }
    // Waits for the login state as the sign that the refresh has been read, because loginOn() is
    // empty until then.
    void refreshed() {
        page().refresh();
        home.settle([this] { return page().loginOn().has_value(); });
    }

    testing::AppModelHarness home;
    InMemoryUserDefaults languageDefaults;
    // Empty means the new process started; a text is the reason it did not.
    std::optional<std::string> launchFailure;
    int launches = 0;
    int quits = 0;
    int accessibilityEnabled = 0;
    int triggerChanges = 0;
    // Declared last so that it is destroyed first, while the harness, the language store and the
    // counters its services use are still alive.
    std::unique_ptr<GeneralTabModel> model;
};

// Only the first array element decides, and it must match a code exactly: ["en", "zh-Hans"] reads
// as English, while "zh-Hant-TW" is not shortened to zh-Hant. A missing entry, an empty array, a
// bare string or a number reads as system.
TEST(InterfaceLanguage, OnlyTheFourCodesOfTheApplicationsOwnDomainCount) {
    struct Case {
        std::optional<json> stored;
        InterfaceLanguage expected;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, InterfaceLanguage::system},
                                           {json::array({"zh-Hant"}), InterfaceLanguage::zhHant},
                                           {json::array({"en", "zh-Hans"}), InterfaceLanguage::en},
                                           {json::array({"fr"}), InterfaceLanguage::system},
                                           {json::array({"zh-Hant-TW"}), InterfaceLanguage::system},
                                           {json::array({"system"}), InterfaceLanguage::system},
                                           {json::array(), InterfaceLanguage::system},
                                           {json("en"), InterfaceLanguage::system},
                                           {json::array({42}), InterfaceLanguage::system}}) {
        InMemoryUserDefaults defaults;
        // An absent entry and a stored empty array are separate cases, so the key is left unset
        // here.
        if (c.stored) defaults.set("AppleLanguages", *c.stored);
        EXPECT_EQ(InterfaceLanguages::current(defaults), c.expected) << (c.stored ? c.stored->dump() : "absent");
    }
    EXPECT_EQ(InterfaceLanguages::title(InterfaceLanguage::en), "English");
}

// The desktop's language decides only when the choice is system. English takes the catalogue even
// on a Chinese desktop, and both Chinese choices go without it even on a desktop that is not
// Chinese.
TEST(InterfaceLanguage, AChineseChoiceNeverLoadsTheEnglishCatalogue) {
    struct Case {
        InterfaceLanguage language;
        bool desktopIsChinese;
        bool english;
    };
    for (const Case& c : std::vector<Case>{{InterfaceLanguage::system, false, true},
                                           {InterfaceLanguage::system, true, false},
                                           {InterfaceLanguage::zhHans, false, false},
                                           {InterfaceLanguage::zhHant, false, false},
                                           {InterfaceLanguage::en, true, true}})
        EXPECT_EQ(InterfaceLanguages::usesEnglishCatalogue(c.language, c.desktopIsChinese), c.english)
            << InterfaceLanguages::code(c.language) << " on a Chinese desktop: " << c.desktopIsChinese;
}

// The choice is compared with the one in effect before anything is stored or launched. System is
// stored as no entry at all, not as a code, so going back to it removes the key.
TEST_F(GeneralPage, ChoosingALanguageStoresItAndRestartsOnlyWhenItChanges) {
    page().chooseInterfaceLanguage(InterfaceLanguage::system);
    EXPECT_EQ(launches, 0) << "already in effect";
    EXPECT_FALSE(languageDefaults.object("AppleLanguages"));

    page().chooseInterfaceLanguage(InterfaceLanguage::en);
    EXPECT_EQ(languageDefaults.object("AppleLanguages"), json::array({"en"}));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(page().languageNote());

    // Puts a real choice in the store, so that choosing system has an entry to remove and counts
    // as a change, taking launches from 1 to 2.
    languageDefaults.set("AppleLanguages", json::array({"zh-Hans"}));
    page().chooseInterfaceLanguage(InterfaceLanguage::system);
    EXPECT_FALSE(languageDefaults.object("AppleLanguages"));
    EXPECT_EQ(launches, 2);

    // An unreadable entry reads as "system", so choosing "system" leaves it alone.
    languageDefaults.set("AppleLanguages", json::array({"fr"}));
    page().chooseInterfaceLanguage(InterfaceLanguage::system);
    EXPECT_EQ(languageDefaults.object("AppleLanguages"), json::array({"fr"}));
    EXPECT_EQ(launches, 2);
}

// The new process must be started before the old one quits: here the launch is tried once, fails,
// and quits stays at 0. The language is stored all the same and is not rolled back.
TEST_F(GeneralPage, ARelaunchThatCannotStartKeepsTheApplicationRunningAndSaysSo) {
    launchFailure = "execve failed";
    page().chooseInterfaceLanguage(InterfaceLanguage::zhHant);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(page().languageNote());
    EXPECT_NE(page().languageNote()->find("execve failed"), std::string::npos);
    EXPECT_EQ(languageDefaults.object("AppleLanguages"), json::array({"zh-Hant"})) << "the next start uses it";
}

TEST(UpdatesSection, ABuildThatDoesNotUpdateItselfDisablesTheSwitchesAndSaysWhy) {
    using UpdatesSection::Flags;
    using UpdatesSection::State;
    struct Case {
        Flags flags;
        State expected;
    };
    // Whole states are compared, so a field left out of an expected value must have its default. A
    // reason for being unavailable outweighs canCheck and leaves only the note. The percentage is
    // cut, not rounded: 0.456 shows as 45%.
    for (const Case& c : std::vector<Case>{
             {{.canCheck = true, .unavailableReason = "development build"}, {.note = "development build"}},
             {{.automaticallyChecks = true, .allowsAutomaticDownloads = false, .canCheck = true},
              {.checksEnabled = true, .downloadsEnabled = false, .checkEnabled = true}},
             {{.allowsAutomaticDownloads = true, .canCheck = false},
              {.checksEnabled = true, .downloadsEnabled = true, .checkEnabled = false}},
             {{.canCheck = false, .downloadFraction = 0.456},
              {.checksEnabled = true, .progress = "正在下载更新… 45%"}},
             {{.canCheck = true, .installsAtQuit = "2.1"},
              {.checksEnabled = true, .checkEnabled = true, .progress = "Corvane 2.1 已下载并通过校验，退出Corvane时安装。"}},
         })
        EXPECT_EQ(UpdatesSection::state(c.flags), c.expected);

    // Each part falls back to a question mark by itself when it is missing or not a string: the
    // number 2 as the short version gives "? (7)", and a null document gives both marks.
    EXPECT_EQ(UpdatesSection::version({{"ShortVersion", "1.2"}, {"BuildVersion", "34"}}), "1.2 (34)");
    EXPECT_EQ(UpdatesSection::version({{"ShortVersion", "2.0"}}), "2.0 (?)");
    EXPECT_EQ(UpdatesSection::version({{"ShortVersion", 2}, {"BuildVersion", "7"}}), "? (7)");
    EXPECT_EQ(UpdatesSection::version(json()), "? (?)");
}

// The first row has no value and stands for following the system default, which it names when one
// is known. The default device still has its own row, since picking it by name is a different
// choice. The phone row closes the list even when there are no devices.
TEST(MicrophonePicker, RowsShowKindSymbolsTheDefaultAndAlwaysThePhone) {
    using AudioDevices::Kind;
    const std::vector<AudioDevices::Device> devices{
        {"alsa_input.pci", "Built-in Audio", Kind::builtIn},
        {"cam", "Desk camera", Kind::continuity},
        {"bluez_input.aa", "Headset", Kind::bluetooth},
        {"usb", "USB Mic", Kind::other},
    };
    const auto rows = MicrophonePicker::rows(devices, devices[0]);
    const std::vector<MicrophonePicker::Row> expected{
        {std::nullopt, "系统默认（💻 Built-in Audio）"},
        {"alsa_input.pci", "💻 Built-in Audio"},
        {"cam", "📷 Desk camera（连续互通相机）"},
        {"bluez_input.aa", "🎧 Headset"},
        {"usb", "🎙️ USB Mic"},
        {"tarvish.iphone", "📱 iPhone（Corvane App）"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(MicrophonePicker::rows({}, std::nullopt),
              (std::vector<MicrophonePicker::Row>{{std::nullopt, "系统默认"}, {"tarvish.iphone", "📱 iPhone（Corvane App）"}}));
    // Positions count the default row, so "usb", the fourth device, is row 4. A stored device that
    // is not listed gives no position instead of row 0, which keeps it distinct from the system
    // default.
    EXPECT_EQ(MicrophonePicker::selected(rows, std::nullopt), 0u);
    EXPECT_EQ(MicrophonePicker::selected(rows, "usb"), 4u);
    EXPECT_EQ(MicrophonePicker::selected(rows, std::string("unplugged")), std::nullopt);
}

// Of the three inputs the monitor is dropped, which leaves two device rows between the default row
// and the phone row, four in all.
TEST_F(GeneralPage, TheDeviceListComesFromTheRefreshAndALaterPageStartsWithIt) {
    home.audio.setDevices(AudioDirection::input, {input(1, "alsa_input.pci-0000", "Built-in Audio"),
                                                  input(2, "alsa_output.pci-0000.monitor", "Monitor", "pci", true),
                                                  input(3, "bluez_input.00_11", "Buds", "bluetooth")});
    home.audio.setDefault(AudioDirection::input, "bluez_input.00_11");
    refreshed();
    std::vector<std::string> texts;
    for (const auto& row : page().microphoneRows()) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"系统默认（🎧 Buds）", "💻 Built-in Audio", "🎧 Buds", "📱 iPhone（Corvane App）"}));

    // This page's background drops its task, so it never gets a reading of its own. Its four rows
    // can only be what the first page's refresh left behind, and its login state stays empty.
    GeneralTabModel later(*home.model, {home.audio, home.main, [](Task) {}, languageDefaults, {}, {}, {}});
    EXPECT_EQ(later.microphoneRows().size(), 4u) << "the last list, before its own read";
    EXPECT_FALSE(later.loginOn()) << "unknown until read";

    // The phone is the last of four rows, hence position 3. Going back to the default clears the
    // stored uid; the uid of the current default device is not written in its place.
    page().chooseMicrophone(std::string("tarvish.iphone"));
    EXPECT_TRUE(page().showsPhoneRows());
    EXPECT_EQ(page().selectedMicrophone(), 3u);
    page().chooseMicrophone(std::nullopt);
    EXPECT_FALSE(page().showsPhoneRows());
    EXPECT_FALSE(home.model->settings().microphoneUID);
}

// Tap to toggle is on at the start and hides the double-tap switch. Leaving that mode shows the
// switch and calls onTriggerChanged once; setting the same value again does not call it, and
// changing the double-tap setting brings the count to 2.
TEST_F(GeneralPage, TheKeyModeShowsTheDoubleTapSwitchAndTellsTheHotkeyMonitor) {
    EXPECT_TRUE(page().tapToToggle());
    EXPECT_FALSE(page().showsDoubleTap());
    page().setTapToToggle(false);
    EXPECT_TRUE(page().showsDoubleTap());
    EXPECT_EQ(triggerChanges, 1);
    page().setTapToToggle(false);
    EXPECT_EQ(triggerChanges, 1) << "no change, no call";
    page().setDoubleTapHandsFree(false);
    EXPECT_FALSE(home.model->settings().doubleTapHandsFree);
    EXPECT_EQ(triggerChanges, 2);
}

// A custom key takes the place of the trigger. The second row warns because the custom key is Fn
// alone, although the trigger is right Option; the fourth does not, because its custom key carries
// Shift, although the trigger is Fn.
TEST_F(GeneralPage, TheFnWarningShowsOnlyForFnAloneWhileTheDesktopUsesIt) {
    struct Case {
        HotkeyTrigger trigger;
        std::optional<Hotkey> custom;
        bool fnKeyFree;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{{HotkeyTrigger::fn, std::nullopt, false, true},
                                           {HotkeyTrigger::rightOption, Hotkey::fn, false, true},
                                           {HotkeyTrigger::rightOption, std::nullopt, false, false},
                                           {HotkeyTrigger::fn, Hotkey{63, Hotkey::shift}, false, false},
                                           {HotkeyTrigger::fn, std::nullopt, true, false}}) {
        // The harness lives through the whole loop, so both fields are written each round, the
        // empty custom key included, or the previous row's key would stay in force.
        home.edit([&](TarvishSettings& s) {
            s.trigger = c.trigger;
            s.customHotkey = c.custom;
        });
        home.model->setPermissions({Permissions::Microphone::authorized, true, c.fnKeyFree});
        EXPECT_EQ(page().showsFnWarning(), c.shown) << toString(c.trigger) << " free: " << c.fnKeyFree;
    }
}

// The microphone row comes first and the accessibility row second. The denied state is set by
// hand, and grant() ends with the permissions read anew from the harness, so the microphone row
// turns granted too although only accessibility was asked for.
TEST_F(GeneralPage, PermissionRowsFollowTheDesktopAndGrantingEnablesTheAccessibilityBus) {
    home.model->setPermissions({Permissions::Microphone::denied, false, true});
    auto rows = page().permissionRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "麦克风");
    EXPECT_FALSE(rows[0].granted);
    EXPECT_EQ(rows[1].title, "辅助功能");
    EXPECT_FALSE(rows[1].granted);
    EXPECT_FALSE(rows[1].help.empty());
    page().grant(GeneralTabModel::PermissionRow::Kind::accessibility);
    EXPECT_EQ(accessibilityEnabled, 1);
    // Fetched again because rows is a copy made before the grant.
    rows = page().permissionRows(); // the harness's desktop grants both
    EXPECT_TRUE(rows[0].granted);
    EXPECT_TRUE(rows[1].granted);
}

TEST_F(GeneralPage, OnAWaylandSessionThePermissionRowsSayDictationReachesX11ApplicationsOnly) {
    Permissions permissions{Permissions::Microphone::authorized, true, true};
    home.model->setPermissions(permissions);
    // The text for an X11 session is the baseline: the Wayland text must begin with it and add the
    // limits after it.
    const std::string x11Help = page().permissionRows()[1].help;
    EXPECT_EQ(x11Help.find("Wayland"), std::string::npos);
    permissions.waylandSession = true;
    home.model->setPermissions(permissions);
    const std::string waylandHelp = page().permissionRows()[1].help;
    EXPECT_TRUE(waylandHelp.starts_with(x11Help));
    EXPECT_NE(waylandHelp.find("只在 X11 应用里有效"), std::string::npos);
    EXPECT_NE(waylandHelp.find("登录界面"), std::string::npos) << "says how to choose an X11 session";
}

TEST_F(GeneralPage, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const fs::path entry = home.folder / "config/autostart/app.corvane.Corvane.desktop";
    // The login state has to be read first: an empty loginOn() is not equal to false, so the next
    // check would fail.
    refreshed();
    EXPECT_EQ(page().loginOn(), false);
    page().setLaunchAtLogin(true);
    EXPECT_EQ(page().loginOn(), true);
    ASSERT_TRUE(fs::is_regular_file(entry));
    std::ifstream file(entry);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    // The path is expected in quotes, which keep a path with spaces together as one argument in a
    // desktop entry.
    EXPECT_NE(text.find("Exec=\"/opt/corvane/bin/Corvane\""), std::string::npos) << text;
    page().setLaunchAtLogin(false);
    EXPECT_EQ(page().loginOn(), false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(page().loginNote());
}

// A plain file named autostart blocks the folder, so the entry cannot be written whatever rights
// the test runs with. The switch must then fall back to off, with a note, and not show the value
// that was asked for.
TEST_F(GeneralPage, ASwitchThatCouldNotBeWrittenShowsTheRealState) {
    // The parent folder must exist, or the stream below would create nothing and the obstacle
    // would be missing.
    fs::create_directories(home.folder / "config");
    std::ofstream(home.folder / "config/autostart") << "a file where the folder belongs";
    refreshed();
    page().setLaunchAtLogin(true);
    EXPECT_EQ(page().loginOn(), false);
    ASSERT_TRUE(page().loginNote());
}

// Builds its own harness because the settings domain has to be set before start(), which the
// fixture already calls in its constructor.
TEST(GeneralPageSaving, ASettingsChangeThatCannotBeSavedIsShown) {
    testing::AppModelHarness home;
    fs::create_directories(home.folder / "config");
    std::ofstream(home.folder / "config/blocked") << "not a folder";
    // The path runs through "blocked", a plain file, so the settings file can be neither created
    // nor written.
    JsonFileUserDefaults defaults(home.folder / "config/blocked/app.corvane.Corvane.json");
    home.settingsDomain = &defaults;
    home.start();
    InMemoryUserDefaults languages;
    GeneralTabModel page(*home.model, {home.audio, home.main, [](Task task) { task(); }, languages, {}, {}, {}});
    // Nothing is reported before the first write. The change after it holds in memory although it
    // does not reach the disk, and the page then has a problem to show.
    EXPECT_FALSE(page.saveProblem());
    page.setPlaySounds(false);
    EXPECT_FALSE(home.model->settings().playSounds) << "still in effect";
    ASSERT_TRUE(page.saveProblem());
    EXPECT_NE(page.saveProblem()->find("设置没能保存"), std::string::npos);
}

} // namespace
} // namespace tarvish
