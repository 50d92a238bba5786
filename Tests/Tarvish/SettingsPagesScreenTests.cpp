// The General and the privacy pages on a real X server (scripts/test-env/with-xvfb.sh), each in a window
// framed as the main window will frame it, light and dark, over a real application model in a private
// home; and every page of the main window under a wheel that passes over its controls, and in English.
// The pictures are left in the build folder (Tests/Tarvish/screenshots) to be looked at.
#include "AppModelHarness.h"
#include "EnglishInterface.h"
#include "FakeVoicePrintSource.h"
#include "Support/FakeUpdateFramework.h"
#include "Support/RecordingURLOpener.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/Dictionary/AppModelDictionary.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/HomeView.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/MainWindow/MainView.h"
#include "Tarvish/Phone/PhoneMicRowsView.h"
#include "Tarvish/Localization/QtTranslation.h"
#include "Tarvish/Settings/AITab.h"
#include "Tarvish/Settings/AppModelCleanupService.h"
#include "Tarvish/Settings/GeneralTab.h"
#include "Tarvish/Settings/PrivacyTab.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Shell/AppDelegate.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnixTime.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using testing::screenshotFolder;
using testing::spinEventLoop;

// The page under its title and subtitle, tall enough to show every section at once.
class PageWindow {
public:
    // The page comes in without a parent and is handed to the window here, so it is deleted
    // together with this object. Callers keep only a plain pointer to it, which must not be used
    // once the PageWindow is gone.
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
        // The part of the page that its scroll area hides is added to the window's height. With a
        // content of 1000 and a viewport of 600, 400 are hidden and a window of 900 grows to 1304.
        // The window does not shrink again, so a second picture starts from the enlarged size. The
        // page must contain a scroll area.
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
        // The section is chosen before the view is built, so the view opens on that page and no
        // switch from another page has to settle first.
        nav.setSection(section);
        view = std::make_unique<MainView>(shell, nav, std::move(pages), PageHooks{[] {}, [] {}});
        view->resize(1040, 700);
        view->move(0, 0);
        view->show();
    }

    void shoot(const QString& name) {
        spinEventLoop(300);
        // This copies the whole screen and cuts out the window, so the picture holds what the X
        // server really shows, where grab() would have the widgets paint themselves again. The
        // window therefore has to be on the screen and uncovered.
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(view->frameGeometry()).save(
            screenshotFolder() + "/" + name + ".png");
    }

    AppShellModel shell;
    MainNavigation nav;
    // Declared last so that it is destroyed first, while the shell model and the navigation it was
    // built on still exist.
    std::unique_ptr<MainView> view;
};

// The texts of every label in the page, to check what a user would read.
QStringList texts(QWidget& root) {
    // Visibility is asked relative to the root, so this also works for a root that is not on the
    // screen itself, and leaves out what is hidden inside it. The result is ordered by kind
    // (labels, then combo boxes, then buttons) and not by place, so tests look for texts and do
    // not rely on their order. Of a combo box only the current entry counts.
    QStringList found;
    for (auto* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) found << label->text();
    for (auto* picker : root.findChildren<QComboBox*>())
        if (picker->isVisibleTo(&root)) found << picker->currentText();
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) found << button->text();
    return found;
}

// Chinese characters in `text` outside the 「」 that quote the phone app's own labels.
QString chineseOutsideQuotes(const QString& text) {
    // Quoted parts are cut out before the search, because the brackets 「 and 」 themselves lie in
    // the first searched range. "Tap 「开始」 now" becomes "Tap  now" and passes, while a bracket
    // without its partner is still reported. The ranges cover CJK punctuation, ideographs and
    // full-width forms. An empty result means nothing was found; otherwise the remaining text is
    // returned for the failure message.
    static const QRegularExpression quoted(QStringLiteral("「[^」]*」"));
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    QString rest = text;
    rest.remove(quoted);
    return chinese.match(rest).hasMatch() ? rest : QString();
}

// One notch of the wheel, downwards, over the middle of `widget`, delivered as the window system would.
void wheelOver(QWidget& widget) {
    const QPointF inside = QRectF(widget.rect()).center();
    // An angle of 120 is one notch in Qt, and the minus sign turns it downwards. A widget that
    // ignores the event lets Qt pass it on to its parent, which is how the notch can reach the
    // scroll area around a control.
    QWheelEvent notch(inside, widget.mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &notch);
}

class SettingsScreens : public ::testing::Test {
protected:
    SettingsScreens() {
        testing::testApplication();
        // The devices and the default are set before the model starts, so it finds them from the
        // beginning. The third one is a monitor of an output, there to prove that the microphone
        // picker leaves it out.
        home.audio.setDevices(AudioDirection::input,
                              {{.id = 1, .uid = "alsa_input.pci-0000_00_1f.3.analog-stereo", .name = "Built-in Audio Analog Stereo",
                                .channels = 2, .bus = "pci", .portType = "mic"},
                               {.id = 2, .uid = "bluez_input.AA_BB", .name = "WH-1000XM5", .channels = 1, .bus = "bluetooth"},
                               {.id = 3, .uid = "alsa_output.monitor", .name = "Monitor of Speakers", .channels = 2, .monitor = true}});
        home.audio.setDefault(AudioDirection::input, "alsa_input.pci-0000_00_1f.3.analog-stereo");
        home.start();
    }
    // The appearance is shared by the whole process. Resetting it here and not at the end of a
    // test also covers a test that an ASSERT ends early, so the next one does not start in dark
    // mode.
    ~SettingsScreens() override { Appearance::shared().setMode(AppearanceMode::system); }

    // Runs the application model's posted work and the event loop together for a while.
    void settle(int milliseconds) {
        // Each step gives 5 ms to the posted work, whose condition is never true, and 15 ms to
        // Qt's events. The two alternate because either can produce work for the other. 400 ms
        // make 20 steps; a remainder below 20 ms is dropped, so a value under 20 does nothing.
        for (int step = 0; step < milliseconds / 20; ++step) {
            home.main.runUntil([] { return false; }, std::chrono::milliseconds(5));
            spinEventLoop(15);
        }
    }

    // The General page over the model, with the test's voice-print section and an idle phone.
    GeneralTab* generalPage(AppUpdater& updater) {
        // The page is returned without a parent, and whoever puts it in a window takes it over.
        // The updater comes from the caller, who has to declare it before that window so that it
        // outlives the page. Background tasks run on the spot in the calling thread, so the test
        // has no second thread to wait for.
        return new GeneralTab(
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
    }

    // Every page of the main window, over the model.
    MainPages allPages() {
        // Each entry is a factory that builds its page when the main window calls it, and each
        // captures the fixture. The pages must therefore go before the fixture does, which holds
        // as long as the MainWindowFrame is local to the test body.
        MainPages pages;
        pages.home = [this](const PageHooks&) -> QWidget* {
            return new HomeView(std::make_unique<HomeModel>(*home.model, home.main, [](Task task) { task(); }), player);
        };
        pages.dictionary = [this](const PageHooks&) -> QWidget* {
            return new DictionaryTab(std::make_shared<AppModelDictionary>(*home.model), home.main);
        };
        pages.general = [this](const PageHooks&) -> QWidget* { return generalPage(updater); };
        pages.ai = [this](const PageHooks&) -> QWidget* {
            return new AITab(std::make_shared<AppModelCleanupService>(*home.model, [] {}),
                             OpenRouterLogin::Services{home.main, SystemClock::shared(), browser});
        };
        pages.privacy = [this](const PageHooks&) -> QWidget* {
            return new PrivacyTab(*home.model, {.main = home.main,
                                                .background = [](Task task) { task(); },
                                                .runningApplications = [] { return std::vector<RunningApplication>{}; },
                                                .displayName = [](const std::string&) { return std::nullopt; },
                                                .ownIdentifier = "app.corvane.Corvane"});
        };
        return pages;
    }

    // The harness comes first so that it is destroyed last: the player at the end of this list is
    // built on its main executor, and the pages use its model.
    testing::AppModelHarness home;
    testing::FakeVoicePrintSource voice;
    InMemoryUserDefaults languages;
    // This updater serves the pages made by allPages(). The tests that build the General page
    // alone declare an updater of their own, which hides this one.
    AppUpdater updater{{{"ShortVersion", "1.4"}, {"BuildVersion", "140"}},
                       [](auto&, auto&) { return std::make_unique<testing::FrameworkDouble>(); },
                       [](const std::string&) {}};
    testing::RecordingURLOpener browser;
    HistoryPlayer player{systemSoundOutput(), SystemClock::shared(), home.main};
};

TEST_F(SettingsScreens, GeneralPageLightAndDark) {
    testing::FrameworkDouble* framework = nullptr;
    AppUpdater updater({{"ShortVersion", "1.4"}, {"BuildVersion", "140"}},
                       [&](auto&, auto&) {
                           // The updater owns the framework, and the plain pointer is kept only to
                           // see that one was made. The check stands after the loop, where it
                           // covers both appearances.
                           auto made = std::make_unique<testing::FrameworkDouble>();
                           framework = made.get();
                           return made;
                       },
                       [](const std::string&) {});
    // Each round builds a fresh page and window, which are gone before the next round, so every
    // text and colour is made under the appearance set just before. The settings and the voice
    // source changed on the way are put back at the end of the round, or the dark round would
    // start from the phone's state.
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        auto* page = generalPage(updater);
        PageWindow window("通用", "快捷键、麦克风、外观和权限", page);
        settle(400);
        const QStringList shown = texts(window.window);
        // The entry for the system default also names the device behind it, here the one made
        // default in the fixture's constructor.
        EXPECT_TRUE(shown.contains("系统默认（💻 Built-in Audio Analog Stereo）")) << shown.join(" | ").toStdString();
        EXPECT_FALSE(shown.join("|").contains("Monitor of Speakers"));
        EXPECT_FALSE(shown.filter("当前版本 ").isEmpty());
        EXPECT_TRUE(shown.contains("这个版本是开发版本，不会检查更新。"));
        EXPECT_TRUE(shown.contains("登录时自动启动"));
        EXPECT_FALSE(shown.join("|").contains("Dock")) << "a Linux desktop has no dock icon to show";
        window.shoot("general-" + scheme);

        // The phone as the microphone brings its rows; hold-to-talk brings the double-tap switch.
        home.edit([](TarvishSettings& s) {
            s.microphoneUID = TarvishSettings::phoneMicrophoneUID;
            s.tapToToggle = false;
        });
        // One permission is left ungranted, so the page has to offer 去授权.
        home.model->setPermissions({Permissions::Microphone::authorized, false, true});
        // A build without the isolation set says so in the voice-print section and offers nothing.
        voice.installed = false;
        voice.offered = false;
        home.edit([](TarvishSettings& s) { s.customHotkey = Hotkey{49, Hotkey::control | Hotkey::option}; });
        for (QWidget* child : page->findChildren<QWidget*>()) // the application model would announce it
            if (auto* section = dynamic_cast<OnlyMyVoiceSectionView*>(child)) section->refresh();
        settle(200);
        const QStringList phone = texts(window.window);
        EXPECT_TRUE(phone.contains("双击进入免提模式（再按一次结束）"));
        EXPECT_TRUE(phone.contains("去授权"));
        EXPECT_TRUE(phone.contains("此版本不提供")) << phone.join(" | ").toStdString();
        EXPECT_FALSE(phone.contains("重试"));
        EXPECT_TRUE(phone.filter("开启时会下载").isEmpty());
        window.shoot("general-phone-" + scheme);
        // The window still shows the old state at this point, but only the next round's new page
        // is looked at again.
        voice.installed = true;
        voice.offered = true;
        home.edit([](TarvishSettings& s) { s = TarvishSettings{}; });
    }
    ASSERT_TRUE(framework);
}

// The same page as an English-speaking user meets it: the catalogue installed as the application does.
TEST_F(SettingsScreens, GeneralPageInEnglish) {
    QTranslator english;
    // This check comes before anything is installed, so a missing catalogue ends the test without
    // leaving a translator behind. After the installation there are only EXPECTs, which do not
    // return early, so the removal at the end is reached.
    ASSERT_TRUE(english.load(":/translations/corvane_en.qm"));
    QCoreApplication::installTranslator(&english);
    // Texts go two ways: Qt's own through the installed translator, and the application's through
    // L10n, which is led to the same catalogue here. Both must be in place before the page is
    // built, because it asks for its texts while it is being made.
    L10n::setTranslator([](const std::string& source) {
        return QCoreApplication::translate(translationContext, source.c_str()).toStdString();
    });
    voice.installed = false;
    voice.offered = false;
    AppUpdater updater({{"ShortVersion", "1.4"}, {"BuildVersion", "140"}},
                       [](auto&, auto&) { return std::make_unique<testing::FrameworkDouble>(); }, [](const std::string&) {});
    Appearance::shared().setMode(AppearanceMode::light);
    auto* page = generalPage(updater);
    PageWindow window("General", "Hotkey, microphone, appearance and permissions", page);
    settle(400);
    const QStringList shown = texts(window.window);
    QStringList keys;
    // The keycaps are collected separately and compared as a whole list, so a second keycap or an
    // untranslated key name fails as well.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (auto* keycap = dynamic_cast<Keycap*>(child)) keys << keycap->text();
    EXPECT_EQ(keys, QStringList{"Right Ctrl"});
    EXPECT_TRUE(shown.contains("Shortcuts")) << "the page's own texts are translated too: " << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Open at login"));
    // The expected text is looked up in the catalogue at run time, so rewording the translation
    // does not break this line. It does not prove by itself that a translation exists.
    EXPECT_TRUE(shown.contains(QString::fromStdString(L10n::tr("此版本不提供"))));
    window.shoot("general-en-light");

    home.edit([](TarvishSettings& s) { s.contextExcluded = {"org.keepassxc.KeePassXC"}; });
    auto* privacy = new PrivacyTab(*home.model, {.main = home.main,
                                                 .background = [](Task task) { task(); },
                                                 .runningApplications = [] { return std::vector<RunningApplication>{}; },
                                                 .displayName = [](const std::string&) { return std::optional<std::string>("KeePassXC"); },
                                                 .ownIdentifier = "app.corvane.Corvane"});
    PageWindow privacyWindow("Privacy", "What is sent and what is kept is up to you", privacy);
    settle(600);
    const QStringList privacyTexts = texts(privacyWindow.window);
    EXPECT_TRUE(privacyTexts.contains("Kept on this machine")) << privacyTexts.join(" | ").toStdString();
    EXPECT_FALSE(privacyTexts.join("|").contains("Mac"));
    privacyWindow.shoot("privacy-en-light");
    // L10n lets go of the translator first, then Qt does, all before the local translator is
    // destroyed. Later tests expect the Chinese source texts and would fail if either stayed.
    L10n::setTranslator(nullptr);
    QCoreApplication::removeTranslator(&english);
}

TEST_F(SettingsScreens, PrivacyPageLightAndDark) {
    const double now = UnixTime::seconds(std::chrono::system_clock::now());
    home.model->history().add({.id = "A1", .createdAt = UnixTime::date(now - 60), .text = "你好", .rawText = "你好", .outcome = "ok"});
    home.model->corrections().add("teh", "the");
    // The lookup below knows a name for the first application only. The second stands for one that
    // is no longer installed and has to appear under its bare identifier, so that the user can
    // still recognise and remove it.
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
        // The one correction added above gives the count of 1.
        EXPECT_TRUE(shown.contains("清空从我的修改中学到的习惯（1 条）"));
        window.shoot("privacy-" + scheme);

        // Without a number of days the history is kept without limit, and the page has to say that
        // it keeps growing while recordings are still cleaned up. cleanNow() and the wait let the
        // storage section catch up with the edit before its texts are read.
        home.edit([](TarvishSettings& s) { s.historyDays = std::nullopt; });
        static_cast<PrivacyTab*>(page)->storage().cleanNow();
        settle(600);
        EXPECT_TRUE(texts(window.window).contains("历史会一直增长；录音仍按下面的期限清理。"));
        window.shoot("privacy-forever-" + scheme);
        // A limit is set again, so the dark round's first picture is not taken with an unlimited
        // history.
        home.edit([](TarvishSettings& s) { s.historyDays = 30; });
    }
}

TEST_F(SettingsScreens, PrivacyPageInTheMainWindowAtItsDefaultSize) {
    const double now = UnixTime::seconds(std::chrono::system_clock::now());
    home.model->history().add({.id = "A1", .createdAt = UnixTime::date(now - 60), .text = "你好", .rawText = "你好", .outcome = "ok"});
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        MainWindowFrame window(*home.model, home.main, SidebarSection::privacy, allPages());
        settle(600);
        QList<FigureLabel*> figures;
        for (auto* figure : testing::descendants<FigureLabel>(*window.view))
            if (figure->isVisibleTo(window.view.get())) figures.push_back(figure);
        // At least two figures are needed, or the comparison of pairs below would pass without
        // comparing anything.
        ASSERT_GE(figures.size(), 2);
        for (qsizetype first = 0; first < figures.size(); ++first) {
            // The figures may sit in different parents, so each position is translated into the
            // view's coordinates before rectangles are compared.
            const QRect area(figures[first]->mapTo(window.view.get(), QPoint()), figures[first]->size());
            EXPECT_GE(area.height(), figures[first]->sizeHint().height()) << "a figure is never squeezed";
            // Starting after the first figure takes each pair once and never compares a figure
            // with itself: three figures give 0-1, 0-2 and 1-2.
            for (qsizetype second = first + 1; second < figures.size(); ++second) {
                const QRect other(figures[second]->mapTo(window.view.get(), QPoint()), figures[second]->size());
                EXPECT_FALSE(area.intersects(other)) << "figures " << first << " and " << second << " overlap";
            }
        }
        auto* scroll = window.view->page()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // At the default size the figures can lie below the visible part, so the first is scrolled
        // into view, with 120 pixels around it, for the picture.
        scroll->ensureWidgetVisible(figures.front(), 0, 120);
        window.shoot(QStringLiteral("privacy-main-window-") + (mode == AppearanceMode::dark ? "dark" : "light"));
    }
}

// What a choice control shows chosen, to tell whether a wheel changed it.
int chosen(QWidget& control) {
    // The number means something else for each kind of control (an index, a value, or 1 for a
    // checked button), so it may only be compared with an earlier one from the same control. The
    // last line casts without a check: only pass controls found by choiceControls().
    if (auto* box = qobject_cast<QComboBox*>(&control)) return box->currentIndex();
    if (auto* slider = qobject_cast<QAbstractSlider*>(&control)) return slider->value();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(&control)) return spin->text().toInt();
    return static_cast<QAbstractButton&>(control).isChecked();
}

// The controls of `page` that a wheel could change: choice boxes, sliders, spin boxes and segments.
QList<QWidget*> choiceControls(QWidget& page) {
    QList<QWidget*> found;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        // A scroll bar is a QAbstractSlider too, but it is meant to move with the wheel, so it has
        // to be dropped before the test for sliders below.
        if (!widget->isVisibleTo(&page) || qobject_cast<QScrollBar*>(widget)) continue;
        // A button counts only directly inside a SegmentedPicker; ordinary buttons and switches
        // hold no choice that a wheel could step through.
        const bool segment = qobject_cast<QAbstractButton*>(widget) && dynamic_cast<SegmentedPicker*>(widget->parentWidget());
        if (segment || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
            qobject_cast<QAbstractSpinBox*>(widget))
            found << widget;
    }
    return found;
}

TEST_F(SettingsScreens, AWheelOverAChoiceScrollsThePageAndChangesNothingUntilTheChoiceIsFocused) {
    for (SidebarSection section : {SidebarSection::general, SidebarSection::ai, SidebarSection::privacy}) {
        MainWindowFrame window(*home.model, home.main, section, allPages());
        settle(400);
        auto* scroll = window.view->page()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        const QList<QWidget*> controls = choiceControls(*window.view->page());
        ASSERT_FALSE(controls.isEmpty()) << toString(section);
        for (QWidget* control : controls) {
            // Bringing the control into view may scroll the page by itself, so the scroll position
            // is read only after this. Read earlier, it could make the page seem to have answered
            // the wheel.
            scroll->ensureWidgetVisible(control, 0, 60);
            const TarvishSettings before = home.model->settings();
            const int shown = chosen(*control);
            const int position = scroll->verticalScrollBar()->value();
            wheelOver(*control);
            settle(40);
            const std::string where = toString(section) + ": " + control->metaObject()->className();
            // Both checks are needed: the control could change on the screen without saving, or
            // the setting could change while the control looks the same.
            EXPECT_EQ(chosen(*control), shown) << where;
            EXPECT_TRUE(home.model->settings() == before) << where;
            // A page already at its end cannot scroll further, so movement is only asked for where
            // there is room left.
            if (position < scroll->verticalScrollBar()->maximum())
                EXPECT_GT(scroll->verticalScrollBar()->value(), position) << "the page scrolls instead: " << where;
        }
    }
    // Focused by the user, a choice box takes the wheel.
    MainWindowFrame window(*home.model, home.main, SidebarSection::general, allPages());
    settle(400);
    auto* keyMode = window.view->page()->findChild<QComboBox*>();
    ASSERT_TRUE(keyMode);
    const int shown = keyMode->currentIndex();
    window.view->activateWindow();
    // The window system activates a window in its own time, and a widget has the keyboard focus
    // only in the active window. Without this wait, hasFocus() below could still be false.
    ASSERT_TRUE(testing::spinEventLoopUntil([&] { return window.view->isActiveWindow(); }, 3000));
    keyMode->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(keyMode->hasFocus());
    wheelOver(*keyMode);
    // The notch goes downwards, to the next entry, so this needs a box that does not already stand
    // at its last one.
    EXPECT_NE(keyMode->currentIndex(), shown);
}

// Every page of the English main window, its sidebar and the About box: no Chinese but the phone app's
// labels in 「」.
TEST_F(SettingsScreens, TheEnglishMainWindowAndItsAboutBoxHoldNoChinese) {
    // This has to exist before any window is built, since the pages take their texts as they are
    // made, and as the first local it outlives them all.
    testing::EnglishInterface english;
    voice.installed = false;
    voice.offered = false;
    for (SidebarSection section : {SidebarSection::home, SidebarSection::dictionary, SidebarSection::general,
                                   SidebarSection::ai, SidebarSection::privacy}) {
        MainWindowFrame window(*home.model, home.main, section, allPages());
        settle(400);
        QStringList shown = texts(*window.view);
        // texts() gathers labels, combo boxes and buttons only, so the padded texts, such as
        // keycaps, are added here to be checked as well.
        for (auto* keycap : testing::descendants<PaddedText>(*window.view))
            if (keycap->isVisibleTo(window.view.get())) shown << keycap->text();
        for (const QString& text : shown)
            EXPECT_TRUE(chineseOutsideQuotes(text).isEmpty()) << toString(section) << ": " << text.toStdString();
        window.shoot(QString::fromStdString("main-window-en-" + toString(section)));
    }
    const auto about = MessageBox::about(QString::fromStdString(aboutText("1.4")));
    // show() returns at once, where exec() would block the test until someone closed the box.
    about->show();
    for (const QString& text : texts(*about)) EXPECT_TRUE(chineseOutsideQuotes(text).isEmpty()) << text.toStdString();
    EXPECT_TRUE(texts(*about).contains("OK"));
    EXPECT_FALSE(about->iconPixmap().isNull()) << "the application's icon";
    // The event loop runs for a moment so that the box is laid out and painted before its picture
    // is taken.
    spinEventLoop(200);
    about->grab().save(screenshotFolder() + "/about-en.png");
}

TEST_F(SettingsScreens, TheChineseAboutBoxSaysOKInChineseUnderTheApplicationsIcon) {
    // No catalogue is installed here, so the box shows the source texts, which are Chinese. An
    // English translator left over from an earlier test would turn 好 into OK and fail both checks
    // below.
    const auto about = MessageBox::about(QString::fromStdString(aboutText("1.4")));
    about->show();
    EXPECT_TRUE(texts(*about).contains("好")) << texts(*about).join(" | ").toStdString();
    EXPECT_FALSE(texts(*about).contains("OK"));
    EXPECT_FALSE(about->iconPixmap().isNull());
    spinEventLoop(200);
    about->grab().save(screenshotFolder() + "/about-zh.png");
}

} // namespace
} // namespace tarvish
