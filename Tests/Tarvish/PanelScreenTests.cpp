// The status panel on a real X display in the light and the dark scheme. The screenshots stay in the
// build folder (Tests/Tarvish/screenshots) to be looked at.

#include "Tarvish/App/ModelHelp.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/Shell/AppDelegate.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/MenuBarPanel.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Support/Base64.h"
#include "Support/FakeShell.h"
#include "Support/FakeUpdateFramework.h"
#include "Tarvish/EnglishInterface.h"
#include "Tarvish/InterfaceLanguages.h"
#include "Tarvish/TextFit.h"
#include "Tarvish/Localization/QtTranslation.h"
#include "Tarvish/Localization/TraditionalChinese.h"
#include "TarvishCore/Support/Localization.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <future>

using namespace tarvish;
using namespace tarvish::testing;

namespace {

QString screenshotFolder() {
    const char* build = std::getenv("CORVANE_BINARY_DIR");
    const QString folder = QString::fromUtf8(build ? build : ".") + "/Tests/Tarvish/screenshots";
    QDir().mkpath(folder);
    return folder;
}

// The help to bring the English model by hand, for a home of its own; localised when asked.
std::string englishModelHelp() {
    return ModelHelp::englishModelByHand(
        {{}, {}, {}, {}, "/home/ada/.local/share/Corvane/Models/whisper/sherpa-onnx-whisper-turbo",
         "https://huggingface.co/csukuangfj/sherpa-onnx-whisper-turbo/tree/main",
         {"turbo-encoder.int8.onnx", "turbo-decoder.int8.onnx", "turbo-tokens.txt"}});
}

// An update framework without a feed: the panel offers no update.
auto plainFramework() {
    return [](auto&, auto& userDriver) {
        auto made = std::make_unique<FrameworkDouble>();
        made->userDriver = &userDriver;
        return made;
    };
}

// The shell over `app` with no application in front and no update feed, its panel open with today's
// figures in.
struct OpenPanel {
    explicit OpenPanel(FakeShellModel& app)
        : updater({}, plainFramework(), [](const std::string&) {}),
          delegate({app, [this]() -> ShellDictation& { return dictation; }, updater,
                    [] { return std::optional<RunningApplication>(); }, [](pid_t) { return std::nullopt; },
                    "app.corvane.Corvane", "0.1.0", [](const std::string&) {}, {}, {}, [] { return true; }}) {
        delegate.didFinishLaunching();
        delegate.togglePanel();
        app.answerStats();
        spinEventLoop(300);
    }

    FakeShellDictation dictation;
    AppUpdater updater;
    AppDelegate delegate;
};

// The panel with every part (a parked text, today's figures, the last result, a recording to recover,
// an update) in both schemes, each of its texts whole; in Chinese its texts are checked one by one.
void showEveryPart(ShownLanguage language) {
    testApplication();
    const InterfaceIn interface(language);
    FakeShellModel app;
    app.current.hasOnboarded = true;
    app.pending = "明天下午三点在三号会议室开会，记得带上季度报告和上周的客户反馈，会后一起吃饭";
    HistoryItem last;
    last.text = "把这段话发给产品组，顺便问一下新版本的发布时间";
    last.appName = "Text Editor";
    last.latencySeconds = 1.42;
    app.last = last;
    app.stats = {14, 12840, 410};
    // The English panel of a user whose English model could not be installed: its help is the longest.
    if (language == ShownLanguage::english) app.englishHelp = englishModelHelp();
    FakeShellDictation dictation;
    dictation.recoverable = 16000 * 75;
    FrameworkDouble* framework = nullptr;
    AppUpdater updater({{SoftwareUpdate::publicKeyEntry, Base64::encode(std::string(32, 'k'))},
                        {SoftwareUpdate::feedURLEntry, "https://updates.example/feed.json"}},
                       [&](auto& delegate, auto& userDriver) {
                           auto made = std::make_unique<FrameworkDouble>();
                           made->userDriver = &userDriver;
                           made->flags[SoftwareUpdate::Updater::Flag::canCheckForUpdates] = true;
                           framework = made.get();
                           return made;
                       }, [](const std::string&) {});
    AppDelegate delegate({app, [&]() -> ShellDictation& { return dictation; }, updater,
                          [] { return RunningApplication{4242, "Editor", "org.gnome.TextEditor", std::nullopt}; },
                          [](pid_t) { return std::optional<std::string>("Tarvish"); }, "app.corvane.Corvane", "0.1.0",
                          [](const std::string&) {}, {}, {}, [] { return true; }});
    delegate.didFinishLaunching();
    framework->userDriver->willHandleShowingUpdate(false, {"2.1", "210", "", 0, ""}, {false});

    for (const auto& [name, mode] : {std::pair{"dark", AppearanceMode::dark}, std::pair{"light", AppearanceMode::light}}) {
        SCOPED_TRACE(name);
        Appearance::shared().setMode(mode);
        app.lastStored = mode == AppearanceMode::dark; // the light panel's last result was not stored
        QCursor::setPos(0, 0);
        delegate.togglePanel();
        ASSERT_TRUE(delegate.panelWindow()->isVisible()) << "opened";
        app.answerStats();
        spinEventLoop(300);
        QWidget* window = delegate.panelWindow();
        ASSERT_TRUE(window->isVisible());
        const QImage image = window->grab().toImage();
        image.save(screenshotFolder() + "/panel-" + name + (language == ShownLanguage::english ? "-en" : "") + ".png");
        EXPECT_EQ(cutTexts(*window).join("\n").toStdString(), "") << code(language);
        EXPECT_EQ(image.width(), 320);
        const QColor background = image.pixelColor(2, image.height() - 2);
        EXPECT_EQ(background.lightness() < 128, mode == AppearanceMode::dark);
        const QStringList texts = delegate.panel()->texts();
        if (language == ShownLanguage::simplified) {
            for (const QString& expected : {QString("没找到输入框 · 待复制"), QString("就绪"), QString("把「Tarvish」加入词典"),
                                            QString("更新到 2.1…")})
                EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
            EXPECT_EQ(texts.contains("上一条 · Text Editor · 1.4s · 未存进历史"), !app.lastStored);
        }
        EXPECT_FALSE(texts.contains(QString::fromStdString(app.speechModelHelp()))) << "no model is missing";
        delegate.togglePanel();
        spinEventLoop(300);
    }
}

TEST(PanelScreen, EveryPartInBothSchemes) { showEveryPart(ShownLanguage::simplified); }
TEST(PanelScreen, EveryPartInEnglish) { showEveryPart(ShownLanguage::english); }

// The front application is slow to tell its selection: the panel opens with the row saying so, and the
// answer fills that row while the panel stays open and active.
TEST(PanelScreen, TheSelectionRowWaitsForASlowApplication) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::light);
    FakeShellModel app;
    app.current.hasOnboarded = true;
    FakeShellDictation dictation;
    AppUpdater updater({}, plainFramework(), [](const std::string&) {});
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    AppDelegate delegate({app, [&]() -> ShellDictation& { return dictation; }, updater,
                          [] { return RunningApplication{4242, "Editor", "org.gnome.TextEditor", std::nullopt}; },
                          [answered](pid_t) {
                              answered.wait();
                              return std::optional<std::string>("Tarvish");
                          },
                          "app.corvane.Corvane", "0.1.0", [](const std::string&) {}, {}, {}, [] { return true; }});
    delegate.didFinishLaunching();
    QCursor::setPos(0, 0);
    delegate.togglePanel();
    app.answerStats();
    spinEventLoop(300);
    QWidget* window = delegate.panelWindow();
    // No assertion returns before the answer is let go: the read would hold the shell's end.
    EXPECT_TRUE(window->isVisible());
    window->grab().toImage().save(screenshotFolder() + "/panel-reading-selection.png");
    EXPECT_TRUE(delegate.panel()->texts().contains("正在读取所选文字…"));
    answer.set_value();
    ASSERT_TRUE(spinEventLoopUntil([&] { return delegate.panel()->texts().contains("把「Tarvish」加入词典"); }));
    spinEventLoop(300);
    EXPECT_TRUE(window->isVisible()) << "the answer took the panel's activation away";
    EXPECT_TRUE(window->isActiveWindow());
    window->grab().toImage().save(screenshotFolder() + "/panel-read-selection.png");
    delegate.togglePanel();
}

// A speech model that could not be installed: the header says so in full, in as many lines as it
// needs, and the first row retries; in both languages.
TEST(PanelScreen, AFailedSpeechModelIsNamedInFullWithAWayToRetry) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::light);
    for (const bool english : {false, true}) {
        std::optional<EnglishInterface> interface;
        if (english) interface.emplace();
        FakeShellModel app;
        app.current.hasOnboarded = true;
        app.ready = false;
        app.failed = true;
        app.statusMessage = L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。");
        OpenPanel open(app);
        AppDelegate& delegate = open.delegate;
        QWidget* window = delegate.panelWindow();
        ASSERT_TRUE(window->isVisible());
        window->grab().save(screenshotFolder() + "/panel-model-failed-" + (english ? "en" : "zh") + ".png");
        const QStringList texts = delegate.panel()->texts();
        EXPECT_TRUE(texts.contains(QString::fromStdString(app.statusMessage)));
        EXPECT_TRUE(texts.contains(QString::fromStdString(L10n::tr("重试准备语音模型"))));
        EXPECT_TRUE(texts.contains(QString::fromStdString(app.speechModelHelp()))) << "the wizard's help to bring it by hand";
        delegate.togglePanel();
        spinEventLoop(100);
    }
}

// Files placed by hand that were refused: the help names the file and what to do first, in Chinese,
// English and Traditional Chinese.
TEST(PanelScreen, ARefusedPlacedFileIsNamedWithWhyAndWhatToDo) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::light);
    const auto traditional = TraditionalChineseTranslator::make();
    ASSERT_TRUE(traditional);
    for (const std::string language : {"zh", "en", "zh-hant"}) {
        std::optional<EnglishInterface> interface;
        if (language == "en") interface.emplace();
        if (language == "zh-hant") {
            QCoreApplication::installTranslator(traditional.get());
            L10n::setTranslator(L10n::UseTranslator([](std::string_view use, const std::string& source) {
                return QCoreApplication::translate(contextOf(use).c_str(), source.c_str()).toStdString();
            }));
        }
        FakeShellModel app;
        app.current.hasOnboarded = true;
        app.ready = false;
        app.failed = true;
        app.statusMessage = L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。");
        app.refusal = ModelFileFault{"/home/ada/.local/share/Corvane/Models/silero_vad.onnx",
                                     ModelFileFault::Reason::cutShort};
        OpenPanel open(app);
        AppDelegate& delegate = open.delegate;
        QWidget* window = delegate.panelWindow();
        ASSERT_TRUE(window->isVisible());
        window->grab().save(screenshotFolder() + "/panel-placed-file-refused-" + QString::fromStdString(language) + ".png");
        const QString help = QString::fromStdString(app.speechModelHelp());
        EXPECT_TRUE(help.startsWith(QString::fromStdString(ModelHelp::placedFileRefused(*app.refusal) + "\n")));
        EXPECT_TRUE(help.contains("silero_vad.onnx"));
        EXPECT_TRUE(delegate.panel()->texts().contains(help)) << language;
        if (language == "zh-hant") EXPECT_TRUE(help.contains("沒有載入")) << help.toStdString();
        delegate.togglePanel();
        spinEventLoop(100);
    }
    L10n::setTranslator(nullptr);
    QCoreApplication::removeTranslator(traditional.get());
}

// Both copy buttons mark the dictated words as sensitive, as the history page does, so that
// clipboard managers do not keep them.
TEST(PanelScreen, TheCopyButtonsMarkTheTextAsSensitive) {
    testApplication();
    FakeShellModel app;
    app.current.hasOnboarded = true;
    app.pending = "等着复制的一段话";
    HistoryItem last;
    last.text = "上一条听写";
    app.last = last;
    FakeShellDictation dictation;
    AppUpdater updater({}, [](auto&, auto&) { return std::make_unique<FrameworkDouble>(); }, [](const std::string&) {});
    AppDelegate delegate({app, [&]() -> ShellDictation& { return dictation; }, updater,
                          [] { return std::optional<RunningApplication>(); }, [](pid_t) { return std::nullopt; },
                          "app.corvane.Corvane", "0.1.0", [](const std::string&) {}, {}, {}, [] { return true; }});
    delegate.didFinishLaunching();
    delegate.togglePanel();
    for (const char* expected : {"上一条听写", "等着复制的一段话"}) {
        SCOPED_TRACE(expected);
        QGuiApplication::clipboard()->clear();
        spinEventLoop(50);
        // The last card's button comes after the waiting card's; the waiting card goes once copied.
        const auto buttons = delegate.panel()->findChildren<QPushButton*>();
        QPushButton* copy = nullptr;
        for (QPushButton* button : buttons)
            if (button->text() == "复制") copy = button;
        ASSERT_TRUE(copy);
        copy->click();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->text().toStdString(), expected);
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        spinEventLoop(50);
    }
}

// The Traditional Chinese panel, converted as it is looked up: hands-free stays hands-free, and the
// saved minutes carry their unit.
TEST(PanelScreen, TheTraditionalChinesePanelKeepsTheInterfacesTerms) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::light);
    const auto traditional = TraditionalChineseTranslator::make();
    ASSERT_TRUE(traditional);
    QCoreApplication::installTranslator(traditional.get());
    L10n::setTranslator(L10n::UseTranslator([](std::string_view use, const std::string& source) {
        return QCoreApplication::translate(contextOf(use).c_str(), source.c_str()).toStdString();
    }));
    FakeShellModel app;
    app.current.hasOnboarded = true;
    app.stats = {3, 420, 60};
    OpenPanel open(app);
    AppDelegate& delegate = open.delegate;
    delegate.panelWindow()->grab().save(screenshotFolder() + "/panel-zh-hant.png");
    const QStringList texts = delegate.panel()->texts();
    EXPECT_TRUE(texts.contains("開始免持聽寫")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("分鐘"));
    delegate.togglePanel();
    L10n::setTranslator(nullptr);
    QCoreApplication::removeTranslator(traditional.get());
}

// The English enhancement model the user wants could not be installed: the panel says so at every
// start, with the help to bring it by hand, in both languages.
TEST(PanelScreen, AMissingEnglishModelIsNamedWithItsHelp) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::dark);
    for (const bool english : {false, true}) {
        std::optional<EnglishInterface> interface;
        if (english) interface.emplace();
        FakeShellModel app;
        app.current.hasOnboarded = true;
        app.englishHelp = englishModelHelp();
        OpenPanel open(app);
        AppDelegate& delegate = open.delegate;
        delegate.panelWindow()->grab().save(screenshotFolder() + "/panel-english-model-missing-" +
                                            (english ? "en" : "zh") + ".png");
        const QString expected = QString::fromStdString(L10n::tr("英文增强模型没装好，先不做英文增强。") + "\n" + *app.englishHelp);
        EXPECT_TRUE(delegate.panel()->texts().contains(expected));
        delegate.togglePanel();
        spinEventLoop(100);
    }
    Appearance::shared().setMode(AppearanceMode::light);
}

// A parked text and the help for the English model, which comes while the panel is open: each stands
// whole in the 320 wide panel, in each language.
TEST(PanelScreen, TheParkedCardAndTheEnglishModelsHelpStandWholeInEachLanguage) {
    testApplication();
    Appearance::shared().setMode(AppearanceMode::light);
    for (const ShownLanguage language : shownLanguages) {
        const InterfaceIn interface(language);
        FakeShellModel app;
        app.current.hasOnboarded = true;
        app.pending = "Meet at three";
        OpenPanel open(app);
        app.englishHelp = englishModelHelp();
        emit app.changed();
        spinEventLoop(300);
        QWidget* window = open.delegate.panelWindow();
        window->grab().save(screenshotFolder() + "/panel-parked-english-model-missing-" + code(language) + ".png");
        const QStringList texts = open.delegate.panel()->texts();
        EXPECT_TRUE(texts.contains(QString::fromStdString(L10n::tr("没找到输入框 · 待复制")))) << code(language);
        EXPECT_TRUE(texts.contains(QString::fromStdString(L10n::tr("英文增强模型没装好，先不做英文增强。") + "\n" + *app.englishHelp)));
        EXPECT_EQ(cutTexts(*window).join("\n").toStdString(), "") << code(language);
        open.delegate.togglePanel();
        spinEventLoop(100);
    }
}

} // namespace
