// The cleanup-service page on a real X server (scripts/test-env/with-xvfb.sh), in a test window as the
// main window will frame it: one screenshot per service, light and dark, the routing service with its
// account figures and its open model list, all from loopback stand-ins. The pictures are left in the
// build folder (Tests/Tarvish/screenshots) to be looked at.
#include "EnglishInterface.h"
#include "FakeCleanupServiceApp.h"
#include "Support/EventLoopWatch.h"
#include "Support/InMemoryKeychain.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/NoProxy.h"
#include "Support/RecordingURLOpener.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Settings/AITab.h"
#include "Tarvish/Settings/OpenRouterModelPicker.h"
#include "Tarvish/Settings/OpenRouterSignInRow.h"
#include "Tarvish/Settings/ServicePickerModel.h"
#include "Tarvish/Settings/StatusLine.h"
#include "Tarvish/Settings/ThirdPartyProviderFields.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Localization.h"
#include "TestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>

namespace tarvish {
namespace {

using nlohmann::json;
using testing::EventLoopWatch;
using testing::screenshotFolder;
using testing::spinEventLoop;
using testing::spinEventLoopUntil;
using testing::StandInReply;
using testing::StandInRequest;

// The screen as it is, kept cut to `area`, the test window and whatever it opened.
QImage screenshot(const QString& name, const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(image.copy(area).save(screenshotFolder() + "/" + name + ".png")) << name.toStdString();
    return image;
}

json textModel(const std::string& id, const std::string& name, const std::string& prompt, const std::string& completion) {
    return {{"id", id},
            {"name", name},
            {"pricing", {{"prompt", prompt}, {"completion", completion}}},
            {"architecture", {{"input_modalities", {"text"}}, {"output_modalities", {"text"}}}}};
}

StandInReply routingService(const StandInRequest& request) {
    if (request.path == "/api/v1/key")
        return {200, R"({"data":{"is_free_tier":true,"free_model_daily_requests":{"remaining":38,"limit":50}}})"};
    if (request.path == "/api/v1/credits") return {200, R"({"data":{"total_credits":10,"total_usage":2.4}})"};
    if (request.path == "/api/v1/models")
        return {200, json{{"data", json::array({
                                       textModel("dots-studio/dots-3-note-preview:free", "Dots: Note Preview (free)", "0", "0"),
                                       textModel("anthropic/claude-haiku-5.5", "Anthropic: Claude Haiku 5.5", "0.000001", "0.000005"),
                                       textModel("anthropic/claude-sonnet-5.5", "Anthropic: Claude Sonnet 5.5", "0.000003", "0.000015"),
                                       textModel("deepseek/deepseek-v4-flash", "DeepSeek: V4 Flash", "0.0000001", "0.0000004"),
                                       textModel("mistral/mini-2", "Mistral: Mini 2", "0.00000004", "0.0000001"),
                                   })}}
                         .dump()};
    return {404, "{}"};
}

// The visible button of the page with this title.
QPushButton* button(QWidget& page, const QString& title) {
    for (QPushButton* candidate : page.findChildren<QPushButton*>())
        if (candidate->isVisible() && candidate->text() == title) return candidate;
    return nullptr;
}

// The page in a window of the main window's size, under the page frame's title and subtitle.
class PageWindow {
public:
    PageWindow(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services) {
        window.setWindowTitle(QStringLiteral("cleanup service"));
        window.resize(760, 720);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(32, 26, 32, 26);
        column->setSpacing(4);
        auto* title = new QLabel(QStringLiteral("整理服务"), &window);
        title->setFont(systemFont(22, FontWeight::bold));
        auto* subtitle = new QLabel(QStringLiteral("去掉口头禅和改口，补上标点"), &window);
        subtitle->setFont(calloutFont());
        column->addWidget(title);
        column->addWidget(subtitle);
        column->addSpacing(14);
        page = new AITab(std::move(app), services, &window);
        column->addWidget(page, 1);
        window.move(0, 0);
        window.show();
    }

    SkyBackdrop window;
    AITab* page;
};

class CleanupServiceScreenTest : public ::testing::Test {
protected:
    CleanupServiceScreenTest() {
        testing::testApplication();
        testing::clearProxySettings();
        Keychain::setStoreForTesting(keychain);
        Secrets::load();
        Secrets::setLLMKey(LLMVendor::openrouter, "sk-or-screens");
        Secrets::setLLMKey(LLMVendor::deepseek, "sk-deepseek-screens");
        app->catalogueLoader = [this] {
            const HTTPResponse response = session->send({.url = OpenRouterCatalog::modelsURL});
            if (response.status == 200) OpenRouterCatalog::update(response.body);
            app->announceOpenRouterModels();
        };
    }
    ~CleanupServiceScreenTest() override {
        Appearance::shared().setMode(AppearanceMode::system);
        Keychain::setStoreForTesting(nullptr);
        Secrets::load();
    }

    OpenRouterLogin::Services services() {
        return {.main = main, .clock = SystemClock::shared(), .browser = browser, .session = session};
    }

    testing::LoopbackHTTPSServer service{routingService, {"openrouter.ai"}};
    std::shared_ptr<HTTPSession> session = HTTPSession::make(service.trustingConfiguration());
    std::shared_ptr<testing::InMemoryKeychain> keychain = std::make_shared<testing::InMemoryKeychain>();
    std::shared_ptr<testing::FakeCleanupServiceApp> app = std::make_shared<testing::FakeCleanupServiceApp>(session);
    QtMainThreadExecutor main;
    testing::RecordingURLOpener browser;
};

TEST_F(CleanupServiceScreenTest, EveryServiceLightAndDark) {
    struct Shot {
        QString name;
        ServicePicker::Service service;
    };
    std::vector<Shot> shots{{"claude", ServicePicker::Service::claude()}};
    for (LLMVendor vendor : allLLMVendors()) shots.push_back({QString::fromUtf8(toString(vendor).data()), ServicePicker::Service::of(vendor)});
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        for (const auto& shot : shots) {
            SCOPED_TRACE(shot.name.toStdString());
            app->current = {};
            app->current.provider = ProviderKind::openAICompatible;
            ServicePicker::choose(*app, shot.service);
            if (shot.name == "custom") app->current.llmBaseURL = "http://192.168.1.20:8080/v1";
            PageWindow window(app, services());
            spinEventLoop(shot.name == "openrouter" ? 1500 : 300);
            const QImage image = screenshot("cleanup-" + shot.name + "-" + scheme, window.window.frameGeometry());
            // The section panel is drawn in the scheme's own fill, not left to the backdrop.
            const QColor backdrop = SkyBackdrop::colors(Appearance::shared().scheme()).top;
            const QRect section = window.page->geometry();
            EXPECT_NE(image.pixelColor(section.left() + 40, section.top() + 6).rgb(), backdrop.rgb());
            if (shot.name != "claude" && shot.name != "openrouter") {
                auto* fields = window.page->vendorFields();
                ASSERT_TRUE(fields);
                EXPECT_EQ(fields->model().urlValid(), shot.name != "custom");
            }
        }
    }
}

TEST_F(CleanupServiceScreenTest, TheRoutingServicesModelListAndTheOtherSources) {
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        app->current = {};
        app->current.provider = ProviderKind::openAICompatible;
        app->current.llmVendor = LLMVendor::openrouter;
        PageWindow window(app, services());
        spinEventLoop(1200);
        ASSERT_TRUE(window.page->vendorFields());
        OpenRouterModelPicker* picker = window.page->vendorFields()->modelPicker();
        ASSERT_TRUE(picker);
        picker->click();
        EXPECT_TRUE(picker->list()) << "opened at once";
        spinEventLoop(500);
        EXPECT_TRUE(picker->model().open());
        ASSERT_TRUE(picker->list());
        EXPECT_TRUE(picker->list()->isVisible());
        const QRect withList = window.window.frameGeometry().united(picker->list()->frameGeometry());
        screenshot("cleanup-openrouter-models-" + scheme, withList);
        picker->list()->model().setQuery("haiku");
        spinEventLoop(200);
        screenshot("cleanup-openrouter-models-search-" + scheme, withList);
        picker->click();
        spinEventLoop(100);

        app->current.provider = ProviderKind::proxy;
        app->current.proxyURL = "https://relay.example.com";
        PageWindow proxy(app, services());
        spinEventLoop(300);
        screenshot("cleanup-proxy-" + scheme, proxy.window.frameGeometry());

        app->current.provider = ProviderKind::offline;
        PageWindow offline(app, services());
        spinEventLoop(300);
        screenshot("cleanup-offline-" + scheme, offline.window.frameGeometry());
    }
}

// On a desktop without a browser the account row says so and shows the page to open by hand, with a
// button that copies it; in Chinese and in English.
TEST_F(CleanupServiceScreenTest, TheSignInWithoutABrowserShowsItsAddressToCopy) {
    Appearance::shared().setMode(AppearanceMode::light);
    browser.noBrowser = true;
    for (const bool english : {false, true}) {
        std::optional<testing::EnglishInterface> interface;
        if (english) interface.emplace();
        app->current = {};
        app->current.provider = ProviderKind::openAICompatible;
        app->current.llmVendor = LLMVendor::openrouter;
        PageWindow window(app, services());
        spinEventLoop(600);
        auto rows = testing::descendants<OpenRouterSignInRow>(*window.page);
        ASSERT_EQ(rows.size(), 1);
        rows.front()->model().signIn();
        QLineEdit* address = nullptr;
        ASSERT_TRUE(spinEventLoopUntil([&] {
            for (QLineEdit* field : window.page->findChildren<QLineEdit*>())
                if (field->isVisible() && field->text().startsWith("https://openrouter.ai/auth")) address = field;
            return address != nullptr;
        }, 3000));
        EXPECT_EQ(address->text().toStdString(), browser.opened.back());
        QPushButton* copy = button(*window.page, QString::fromStdString(L10n::tr("复制地址")));
        ASSERT_TRUE(copy);
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address->text());
        EXPECT_EQ(copy->text().toStdString(), L10n::tr("已复制"));
        spinEventLoop(200);
        screenshot(QString("cleanup-openrouter-no-browser-") + (english ? "en" : "zh"), window.window.frameGeometry());
        rows.front()->model().cancel();
        spinEventLoop(100);
        EXPECT_FALSE(address->isVisible()) << "a cancelled sign-in shows no address";
    }
}

// A keyring that takes 2 s to answer, as one waiting for its unlock prompt: saving a key, signing out
// and a refused write never hold up the page, which shows the write pending and then its outcome.
TEST_F(CleanupServiceScreenTest, KeychainWritesNeverHoldThePage) {
    using namespace std::chrono_literals;
    keychain->answerChangesAfter(2s);
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        app->current = {};
        app->current.provider = ProviderKind::anthropicKey;
        PageWindow claude(app, services());
        spinEventLoop(300);
        {
            EventLoopWatch watch("saving the Claude key");
            AITabModel& page = claude.page->model();
            page.setKey("sk-ant-slow-keyring");
            QPushButton* save = button(*claude.page, QStringLiteral("保存"));
            ASSERT_TRUE(save);
            save->click();
            spinEventLoop(300);
            EXPECT_TRUE(page.keychain().pending());
            EXPECT_EQ(save->text(), QStringLiteral("保存中…"));
            EXPECT_FALSE(save->isEnabled());
            screenshot("cleanup-claude-saving-" + scheme, claude.window.frameGeometry());
            ASSERT_TRUE(spinEventLoopUntil([&] { return !page.keychain().pending(); }, 15'000));
            EXPECT_EQ(page.key(), "");
            EXPECT_EQ(keychain->read(Secrets::service(), Secrets::anthropicAccount()), "sk-ant-slow-keyring");
        }

        app->current.provider = ProviderKind::openAICompatible;
        app->current.llmVendor = LLMVendor::openrouter;
        PageWindow routing(app, services());
        spinEventLoop(1200);
        {
            EventLoopWatch watch("signing out");
            QPushButton* signOut = button(*routing.page, QStringLiteral("退出"));
            ASSERT_TRUE(signOut);
            signOut->click();
            EXPECT_FALSE(Secrets::llmKey(LLMVendor::openrouter)) << "signed out at once";
            ASSERT_TRUE(spinEventLoopUntil([&] { return !keychain->read(Secrets::service(), "llm-key.openrouter"); }, 15'000));
            spinEventLoop(100);
        }
        Secrets::setLLMKey(LLMVendor::openrouter, "sk-or-screens");

        app->current.llmVendor = LLMVendor::deepseek;
        keychain->failWrites(-2);
        PageWindow refused(app, services());
        spinEventLoop(300);
        {
            EventLoopWatch watch("a refused write");
            ThirdPartyProviderFieldsModel& fields = refused.page->vendorFields()->model();
            fields.setKey("sk-deepseek-refused");
            QPushButton* save = button(*refused.page, QStringLiteral("保存"));
            ASSERT_TRUE(save);
            save->click();
            ASSERT_TRUE(spinEventLoopUntil([&] { return !fields.keychain().pending(); }, 15'000));
            spinEventLoop(200);
            ASSERT_TRUE(fields.keychain().problem());
            EXPECT_EQ(fields.key(), "sk-deepseek-refused") << "kept to save again";
            screenshot("cleanup-deepseek-keychain-refused-" + scheme, refused.window.frameGeometry());
        }
        keychain->failWrites(std::nullopt);
        Secrets::setLLMKey(LLMVendor::deepseek, "sk-deepseek-screens");
    }
}

TEST_F(CleanupServiceScreenTest, RecognizerStatusLines) {
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        SkyBackdrop window;
        window.resize(420, 170);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 20, 24, 20);
        column->addWidget(new StatusLine(QStringLiteral("语音模型"), EngineState::ready(), &window));
        column->addWidget(new StatusLine(QStringLiteral("英文增强"), EngineState::loading("下载英文增强模型"), &window));
        column->addWidget(new StatusLine(QStringLiteral("声纹模型"), EngineState::notLoaded(), &window));
        column->addWidget(new StatusLine(QStringLiteral("备用模型"),
                                         EngineState::failed("语音模型加载失败，请在设置里重新下载。磁盘空间不足或文件已损坏时也会这样。"),
                                         &window));
        window.move(0, 0);
        window.show();
        spinEventLoop(300);
        screenshot(QString("status-lines-") + (mode == AppearanceMode::dark ? "dark" : "light"), window.frameGeometry());
        // Each line, the long failure text too, has at least the room it asks for.
        for (const StatusLine* line : window.findChildren<StatusLine*>())
            EXPECT_GE(line->height(), line->sizeHint().height());
    }
}

} // namespace
} // namespace tarvish
