/*
 * Reads the provider, model and proxy address afresh from the application, and changes them by
 * copying the settings record, editing one field and handing it back. Typed credentials share one
 * keychain writer, and neither save starts while a write is pending; a stored key leads straight
 * into a connection test. Tests run in the background and post their result to the main thread.
 * Settings writes do not notify this model's own observers, so a view must watch the application
 * as well.
 */
#include "Tarvish/Settings/AITabModel.h"

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/ConnectionTest.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"

namespace tarvish {

// The keychain's notices are passed on to this model's observers. changed_ is declared after
// keychain_ and does not exist yet while keychain_ is being built, so the callback must not run
// during construction.
AITabModel::AITabModel(CleanupServiceApp& app, MainThreadExecutor& main, Background background,
                       std::chrono::milliseconds keychainLimit)
    : app_(app), main_(main), background_(std::move(background)), keychain_(main, [this] { changed_.notify(); }, keychainLimit) {}

AITabModel::~AITabModel() = default;

void AITabModel::runOnItsOwnThread(Task task) { runInBackground(std::move(task)); }

std::vector<AITabModel::SourceChoice> AITabModel::sources() {
    return {
        {ProviderKind::openAICompatible, L10n::tr("模型服务")},
        {ProviderKind::proxy, L10n::tr("Corvane Cloud / 自建代理")},
        {ProviderKind::offline, L10n::tr("不整理")},
    };
}

ProviderKind AITabModel::provider() const { return app_.settings().provider; }

ProviderKind AITabModel::source() const {
    const ProviderKind kind = provider();
    return kind == ProviderKind::anthropicKey ? ProviderKind::openAICompatible : kind;
}

void AITabModel::chooseSource(ProviderKind choice) {
    if (choice == ProviderKind::openAICompatible || choice == ProviderKind::anthropicKey) {
        // Choosing the model service again while it is in use must write nothing: with a vendor
        // chosen and a Claude key stored, the next line would switch the page to Claude.
        if (showsServicePicker()) return;
        writeProvider(keyStored() ? ProviderKind::anthropicKey : ProviderKind::openAICompatible);
        return;
    }
    writeProvider(choice);
}

bool AITabModel::showsServicePicker() const {
    const ProviderKind kind = provider();
    return kind == ProviderKind::anthropicKey || kind == ProviderKind::openAICompatible;
}

const std::vector<AITabModel::ModelChoice>& AITabModel::claudeModels() {
    static const std::vector<ModelChoice> all{
        {RewriteModel::sonnet, L10n::tr("Sonnet 5.5（推荐）")},
        {RewriteModel::haiku, L10n::tr("Haiku 5.5（更快）")},
    };
    return all;
}

RewriteModel AITabModel::claudeModel() const { return app_.settings().model; }

void AITabModel::setClaudeModel(RewriteModel model) {
    TarvishSettings settings = app_.settings();
    settings.model = model;
    app_.setSettings(settings);
}

void AITabModel::setKey(std::string key) {
    key_ = std::move(key);
    keychain_.clearProblem();
    changed_.notify();
}

bool AITabModel::keyStored() const { return Secrets::anthropicKey().has_value(); }

std::string AITabModel::keyPlaceholder() const {
    return keyStored() ? L10n::tr("已保存，粘贴新的可替换") : L10n::tr("粘贴 API key");
}

void AITabModel::saveKey() {
    const std::string trimmed(UnicodeText::trimmingWhitespaceAndNewlines(key_));
    if (trimmed.empty() || keychain_.pending()) return;
    // The callback compares against the untrimmed text as it was at the time of saving. If the
    // user has typed something else meanwhile, the field is left alone; the test runs either way.
    keychain_.store(Secrets::anthropicAccount(), trimmed, [this, typed = key_] {
        if (key_ == typed) setKey({});
        test();
    });
    app_.reloadBackend();
}

void AITabModel::deleteKey() {
    keychain_.store(Secrets::anthropicAccount(), std::nullopt);
    app_.reloadBackend();
}

std::string AITabModel::proxyURL() const { return app_.settings().proxyURL; }

void AITabModel::setProxyURL(const std::string& address) {
    TarvishSettings settings = app_.settings();
    settings.proxyURL = address;
    app_.setSettings(settings);
}

void AITabModel::setToken(std::string token) {
    token_ = std::move(token);
    tokenProblem_.reset();
    keychain_.clearProblem();
    changed_.notify();
}

bool AITabModel::tokenStored() const { return Secrets::proxyToken().has_value(); }

std::string AITabModel::tokenPlaceholder() const {
    return tokenStored() ? L10n::tr("已保存") : L10n::tr("粘贴令牌");
}

void AITabModel::saveToken() {
    const std::string trimmed(UnicodeText::trimmingWhitespaceAndNewlines(token_));
    if (trimmed.empty()) return;
    // Trimming has already removed outer line breaks, so "abc\n" passes and "ab\ncd" is refused.
    // This comes before the pending check, so the refusal shows even during a write.
    if (trimmed.find_first_of("\r\n") != std::string::npos) {
        tokenProblem_ = L10n::tr("令牌里不能有换行，请只粘贴令牌本身");
        changed_.notify();
        return;
    }
    if (keychain_.pending()) return;
    keychain_.store(Secrets::proxyAccount(), trimmed, [this, typed = token_] {
        if (token_ == typed) setToken({});
    });
    app_.reloadBackend();
}

bool AITabModel::showsTest() const { return provider() != ProviderKind::offline; }

// Governs the button alone: test() does not check it, so saveKey() can start a test while another
// is running.
bool AITabModel::canTest() const { return !testing_ && app_.rewriter()->backend().has_value(); }

std::string AITabModel::testButtonTitle() const { return testing_ ? L10n::tr("测试中…") : L10n::tr("测试连接"); }

void AITabModel::test() {
    testing_ = true;
    testResult_.reset();
    // With test 1 running, a second call makes the counter 2. When 1 ends it no longer matches and
    // is dropped, and testing_ stays true until 2 ends.
    const std::uint64_t generation = ++testGeneration_;
    changed_.notify();
    auto ended = lifetime_.guard([this, generation](std::string result) { testEnded(generation, std::move(result)); });
    // The task holds the rewriter and the executor but not this model, which may be destroyed
    // during the blocking run. The guarded callback is invoked on the main thread, where the
    // model's fields may be changed.
    background_([rewriter = app_.rewriter(), &main = main_, ended] {
        std::string result = ConnectionTest::run(*rewriter);
        main.post([ended, result = std::move(result)]() mutable { ended(std::move(result)); });
    });
}

void AITabModel::testEnded(std::uint64_t generation, std::string result) {
    // An earlier test that ends late must not overwrite the later one, nor end its "testing".
    if (generation != testGeneration_) return;
    testResult_ = std::move(result);
    testing_ = false;
    changed_.notify();
}

void AITabModel::writeProvider(ProviderKind provider) {
    TarvishSettings settings = app_.settings();
    settings.provider = provider;
    app_.setSettings(settings);
}

} // namespace tarvish
