// The General and the privacy pages on a real X server (scripts/test-env/with-xvfb.sh), each in a window
// framed as the main window will frame it, light and dark, over a real application model in a private
// home. The pictures are left in the build folder (Tests/Tarvish/screenshots) to be looked at.
#include "AppModelHarness.h"
#include "FakeVoicePrintSource.h"
#include "Support/FakeUpdateFramework.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/MainWindow/MainView.h"
#include "Tarvish/Phone/PhoneMicRowsView.h"
#include "Tarvish/Settings/GeneralTab.h"
#include "Tarvish/Settings/PrivacyTab.h"
#include "Tarvish/Settings/SettingsForm.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/UnixTime.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using testing::screenshotFolder;
using testing::spinEventLoop;

// The page under its title and subtitle, tall enough to show every section at once.
class PageWindow {
public:
    PageWindow(const QString& title, const QString& subtitle, QWidget* page) : page(page) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(32, 26, 32, 26);
        column->setSpacing(4);
        auto* heading = new QLabel(title, &window);
        heading->setFont(systemFont(22, FontWeight::bold));
        auto* sub = new QLabel(subtitle, &window);
        sub->setFont(calloutFont());
        column->addWidget(heading);
        column->addWidget(sub);
        column->addSpacing(14);
        page->setParent(&window);
        column->addWidget(page, 1);
        window.move(0, 0);
        window.resize(760, 900);
        window.show();
    }

    // The whole window with the page's column drawn at full length.
    void shoot(const QString& name) {
        auto* scroll = page->findChild<QScrollArea*>();
        const int hidden = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
        if (hidden > 0) window.resize(window.width(), window.height() + hidden + 4);
        spinEventLoop(300);
        window.grab().save(screenshotFolder() + "/" + name + ".png");
    }

    SkyBackdrop window;
    QWidget* page;
};

// The page as the user first sees it: in the main window's frame, beside the sidebar, at the window's
// default size.
class MainWindowFrame {
public:
    MainWindowFrame(AppModel& model, MainThreadExecutor& main, SidebarSection section, MainPages pages)
        : shell(model, main) {
        nav.setSection(section);
        view = std::make_unique<MainView>(shell, nav, std::move(pages), PageHooks{[] {}, [] {}});
        view->resize(1040, 700);
        view->move(0, 0);
        view->show();
    }

    void shoot(const QString& name) {
        spinEventLoop(300);
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(view->frameGeometry()).save(
            screenshotFolder() + "/" + name + ".png");
    }

    AppShellModel shell;
    MainNavigation nav;
    std::unique_ptr<MainView> view;
};

// The texts of every label in the page, to check what a user would read.
QStringList texts(QWidget& root) {
    QStringList found;
    for (auto* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) found << label->text();
    for (auto* picker : root.findChildren<QComboBox*>())
        if (picker->isVisibleTo(&root)) found << picker->currentText();
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) found << button->text();
    return found;
}

class SettingsScreens : public ::testing::Test {
protected:
    SettingsScreens() {
        testing::testApplication();
        home.audio.setDevices(AudioDirection::input,
                              {{.id = 1, .uid = "alsa_input.pci-0000_00_1f.3.analog-stereo", .name = "Built-in Audio Analog Stereo",
                                .channels = 2, .bus = "pci", .portType = "mic"},
                               {.id = 2, .uid = "bluez_input.AA_BB", .name = "WH-1000XM5", .channels = 1, .bus = "bluetooth"},
                               {.id = 3, .uid = "alsa_output.monitor", .name = "Monitor of Speakers", .channels = 2, .monitor = true}});
        home.audio.setDefault(AudioDirection::input, "alsa_input.pci-0000_00_1f.3.analog-stereo");
        home.start();
    }
    ~SettingsScreens() override { Appearance::shared().setMode(AppearanceMode::system); }

    // Runs the application model's posted work and the event loop together for a while.
    void settle(int milliseconds) {
        for (int step = 0; step < milliseconds / 20; ++step) {
            home.main.runUntil([] { return false; }, std::chrono::milliseconds(5));
            spinEventLoop(15);
        }
    }

    testing::AppModelHarness home;
    testing::FakeVoicePrintSource voice;
    InMemoryUserDefaults languages;
};

TEST_F(SettingsScreens, GeneralPageLightAndDark) {
    testing::FrameworkDouble* framework = nullptr;
    AppUpdater updater({{"ShortVersion", "1.4"}, {"BuildVersion", "140"}},
                       [&](auto&, auto&) {
                           auto made = std::make_unique<testing::FrameworkDouble>();
                           framework = made.get();
                           return made;
                       },
                       [](const std::string&) {});
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        auto* page = new GeneralTab(
            *home.model, {.services = {.audio = home.audio,
                                       .main = home.main,
                                       .background = [](Task task) { task(); },
                                       .languageDefaults = languages,
                                       .restart = {},
                                       .enableAccessibility = {},
                                       .onTriggerChanged = {}},
                          .updater = updater,
                          .voicePrintSection = [this](QWidget* parent) { return new OnlyMyVoiceSectionView(voice, parent); },
                          .phoneRows = [](QWidget* parent) {
                              return new PhoneMicRowsView([] { return PhoneMicRows::State{}; },
                                                          [](PhoneMicRows::Action, const std::optional<std::string>&) {},
                                                          Clock::TimePoint{}, parent);
                          }});
        PageWindow window("通用", "快捷键、麦克风、外观和权限", page);
        settle(400);
        const QStringList shown = texts(window.window);
        EXPECT_TRUE(shown.contains("系统默认（💻 Built-in Audio Analog Stereo）")) << shown.join(" | ").toStdString();
        EXPECT_FALSE(shown.join("|").contains("Monitor of Speakers"));
        EXPECT_FALSE(shown.filter("当前版本 ").isEmpty());
        EXPECT_TRUE(shown.contains("这个版本是开发版本，不会检查更新。"));
        window.shoot("general-" + scheme);

        // The phone as the microphone brings its rows; hold-to-talk brings the double-tap switch.
        home.edit([](TarvishSettings& s) {
            s.microphoneUID = TarvishSettings::phoneMicrophoneUID;
            s.tapToToggle = false;
        });
        home.model->setPermissions({Permissions::Microphone::authorized, false, true});
        settle(200);
        EXPECT_TRUE(texts(window.window).contains("双击进入免提模式（再按一次结束）"));
        EXPECT_TRUE(texts(window.window).contains("去授权"));
        window.shoot("general-phone-" + scheme);
        home.edit([](TarvishSettings& s) { s = TarvishSettings{}; });
    }
    ASSERT_TRUE(framework);
}

TEST_F(SettingsScreens, PrivacyPageLightAndDark) {
    const double now = UnixTime::seconds(std::chrono::system_clock::now());
    home.model->history().add({.id = "A1", .createdAt = UnixTime::date(now - 60), .text = "你好", .rawText = "你好", .outcome = "ok"});
    home.model->corrections().add("teh", "the");
    home.edit([](TarvishSettings& s) { s.contextExcluded = {"org.keepassxc.KeePassXC", "gone.example.App"}; });
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        auto* page = new PrivacyTab(*home.model,
                                    {.main = home.main,
                                     .background = [](Task task) { task(); },
                                     .runningApplications = [] { return std::vector<RunningApplication>{}; },
                                     .displayName = [](const std::string& id) -> std::optional<std::string> {
                                         if (id == "org.keepassxc.KeePassXC") return "KeePassXC";
                                         return std::nullopt;
                                     },
                                     .ownIdentifier = "app.corvane.Corvane"});
        PageWindow window("隐私", "发送什么、保存什么，由你决定", page);
        settle(600);
        const QStringList shown = texts(window.window);
        EXPECT_TRUE(shown.contains("KeePassXC")) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown.contains("gone.example.App"));
        EXPECT_TRUE(shown.contains("清空从我的修改中学到的习惯（1 条）"));
        window.shoot("privacy-" + scheme);

        home.edit([](TarvishSettings& s) { s.historyDays = std::nullopt; });
        static_cast<PrivacyTab*>(page)->storage().cleanNow();
        settle(600);
        EXPECT_TRUE(texts(window.window).contains("历史会一直增长；录音仍按下面的期限清理。"));
        window.shoot("privacy-forever-" + scheme);
        home.edit([](TarvishSettings& s) { s.historyDays = 30; });
    }
}

TEST_F(SettingsScreens, PrivacyPageInTheMainWindowAtItsDefaultSize) {
    const double now = UnixTime::seconds(std::chrono::system_clock::now());
    home.model->history().add({.id = "A1", .createdAt = UnixTime::date(now - 60), .text = "你好", .rawText = "你好", .outcome = "ok"});
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        MainPages pages;
        pages.privacy = [this](const PageHooks&) -> QWidget* {
            return new PrivacyTab(*home.model, {.main = home.main,
                                                .background = [](Task task) { task(); },
                                                .runningApplications = [] { return std::vector<RunningApplication>{}; },
                                                .displayName = [](const std::string&) { return std::nullopt; },
                                                .ownIdentifier = "app.corvane.Corvane"});
        };
        MainWindowFrame window(*home.model, home.main, SidebarSection::privacy, std::move(pages));
        settle(600);
        QList<FigureLabel*> figures;
        for (auto* figure : testing::descendants<FigureLabel>(*window.view))
            if (figure->isVisibleTo(window.view.get())) figures.push_back(figure);
        ASSERT_GE(figures.size(), 2);
        for (qsizetype first = 0; first < figures.size(); ++first) {
            const QRect area(figures[first]->mapTo(window.view.get(), QPoint()), figures[first]->size());
            EXPECT_GE(area.height(), figures[first]->sizeHint().height()) << "a figure is never squeezed";
            for (qsizetype second = first + 1; second < figures.size(); ++second) {
                const QRect other(figures[second]->mapTo(window.view.get(), QPoint()), figures[second]->size());
                EXPECT_FALSE(area.intersects(other)) << "figures " << first << " and " << second << " overlap";
            }
        }
        auto* scroll = window.view->page()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        scroll->ensureWidgetVisible(figures.front(), 0, 120);
        window.shoot(QStringLiteral("privacy-main-window-") + (mode == AppearanceMode::dark ? "dark" : "light"));
    }
}

} // namespace
} // namespace tarvish
