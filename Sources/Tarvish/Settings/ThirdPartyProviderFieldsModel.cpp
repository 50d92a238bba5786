/*
 * Answers what the vendor rows show and writes edits back, with the app's settings as the source
 * for vendor, model and address. The key being typed is kept here instead, paired with keyVendor_.
 * setKey() sets the pair, settingsChanged() empties the key when the vendor moves, and save()
 * checks the pair again before handing the key to keychain_. Observers are told through changed_,
 * both by setTypedKey() and by the keychain's callback.
 */
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Rewrite/OpenAICompatible.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/URLComponents.h"
#include "TarvishCore/Support/UnicodeText.h"

namespace tarvish {

namespace {

// A vendor with models but no alternate addresses gets a menu on the model row and a placeholder
// on the address row; with neither, both rows end in nothing.
ThirdPartyProviderFieldsModel::Trailing trailing(bool ownMenu, bool otherMenu) {
    using Trailing = ThirdPartyProviderFieldsModel::Trailing;
    if (ownMenu) return Trailing::menu;
    return otherMenu ? Trailing::placeholder : Trailing::none;
}

} // namespace

// keychain_ notifies through changed_, and appWatch_ calls settingsChanged(), which uses the key
// and the keychain. Their place at the end of the class has them built after what they use and
// destroyed before it.
ThirdPartyProviderFieldsModel::ThirdPartyProviderFieldsModel(CleanupServiceApp& app, MainThreadExecutor& main,
                                                             std::function<void()> onSaved,
                                                             std::chrono::milliseconds keychainLimit)
    : app_(app), onSaved_(std::move(onSaved)), keyVendor_(app.settings().llmVendor),
      keychain_(main, [this] { changed_.notify(); }, keychainLimit), appWatch_(app.observeChanges([this] { settingsChanged(); })) {}

LLMVendor ThirdPartyProviderFieldsModel::vendor() const { return app_.settings().llmVendor; }

bool ThirdPartyProviderFieldsModel::showsSignIn() const { return vendor() == LLMVendor::openrouter; }

std::string ThirdPartyProviderFieldsModel::modelPlaceholder() const {
    const std::string model = preset(vendor()).defaultModel();
    return model.empty() ? L10n::tr("模型 ID") : model;
}

std::vector<ThirdPartyProviderFieldsModel::MenuEntry> ThirdPartyProviderFieldsModel::modelMenu() const {
    std::vector<MenuEntry> entries;
    for (const auto& model : preset(vendor()).models) entries.push_back({model, model});
    return entries;
}

ThirdPartyProviderFieldsModel::Trailing ThirdPartyProviderFieldsModel::modelTrailing() const {
    const LLMPreset& vendorPreset = preset(vendor());
    return trailing(!vendorPreset.models.empty(), !vendorPreset.alternateBaseURLs.empty());
}

void ThirdPartyProviderFieldsModel::setModel(const std::string& model) {
    TarvishSettings settings = app_.settings();
    settings.llmModel = model;
    app_.setSettings(settings);
}

std::string ThirdPartyProviderFieldsModel::addressPlaceholder() const {
    const std::string& address = preset(vendor()).baseURL;
    return address.empty() ? std::string("https://…/v1") : address;
}

std::vector<ThirdPartyProviderFieldsModel::MenuEntry> ThirdPartyProviderFieldsModel::addressMenu() const {
    const LLMPreset& vendorPreset = preset(vendor());
    if (vendorPreset.alternateBaseURLs.empty()) return {};
    // The default address is stored as the empty text, so that the field shows its placeholder.
    std::vector<MenuEntry> entries{{vendorPreset.baseURL, ""}};
    for (const auto& address : vendorPreset.alternateBaseURLs) entries.push_back({address, address});
    return entries;
}

ThirdPartyProviderFieldsModel::Trailing ThirdPartyProviderFieldsModel::addressTrailing() const {
    const LLMPreset& vendorPreset = preset(vendor());
    return trailing(!vendorPreset.alternateBaseURLs.empty(), !vendorPreset.models.empty());
}

void ThirdPartyProviderFieldsModel::setBaseURL(const std::string& address) {
    TarvishSettings settings = app_.settings();
    settings.llmBaseURL = address;
    app_.setSettings(settings);
}

bool ThirdPartyProviderFieldsModel::urlValid() const {
    return OpenAICompatible::normalizedBaseURL(app_.settings().effectiveLLMBaseURL()).has_value();
}

bool ThirdPartyProviderFieldsModel::showsEndpointNote() const { return vendor() == LLMVendor::doubao; }

std::optional<std::string> ThirdPartyProviderFieldsModel::keyPage() const {
    const auto& page = preset(vendor()).keyPage;
    // A page that does not parse counts as none, which hides the key page button in the view.
    if (!page || !URLComponents::parse(*page)) return std::nullopt;
    return page;
}

void ThirdPartyProviderFieldsModel::setKey(std::string key) {
    keyVendor_ = vendor();
    setTypedKey(std::move(key));
}

bool ThirdPartyProviderFieldsModel::keyStored() const { return Secrets::llmKey(vendor()).has_value(); }

std::string ThirdPartyProviderFieldsModel::keyPlaceholder() const {
    return keyStored() ? L10n::tr("已保存，粘贴新的可替换") : L10n::tr("粘贴 API key");
}

void ThirdPartyProviderFieldsModel::save() {
    const std::string trimmed(UnicodeText::trimmingWhitespaceAndNewlines(key_));
    // Spaces alone pass canSave(), which tests the untrimmed text, and are stopped here; so is a
    // second save while the first is pending.
    if (trimmed.empty() || keyVendor_ != vendor() || keychain_.pending()) return;
    // typed holds the untrimmed text, because that is what key_ is compared with: for " abc " the
    // keychain gets "abc" while the field still holds the spaces.
    keychain_.store(Secrets::llmAccount(keyVendor_), trimmed, [this, typed = key_] {
        // A field typed into meanwhile, or emptied by a vendor change, keeps what it holds now.
        if (key_ == typed) setTypedKey({});
        if (onSaved_) onSaved_();
    });
    app_.reloadBackend();
}

void ThirdPartyProviderFieldsModel::deleteKey() {
    // No value in place of a key asks for the account's removal; the text being typed stays as it
    // is.
    keychain_.store(Secrets::llmAccount(vendor()), std::nullopt);
    app_.reloadBackend();
}

void ThirdPartyProviderFieldsModel::setTypedKey(std::string key) {
    // Setting the same text again neither clears a reported problem nor notifies.
    if (key == key_) return;
    keychain_.clearProblem();
    key_ = std::move(key);
    changed_.notify();
}

void ThirdPartyProviderFieldsModel::settingsChanged() {
    // A key typed for one vendor must never be saved under another's account, nor sent to its host.
    if (vendor() != keyVendor_) {
        // Moved on before the key is cleared, so observers told by setTypedKey() already find the
        // new vendor. An empty field has nothing to clear and notifies nobody.
        keyVendor_ = vendor();
        setTypedKey({});
    }
}

} // namespace tarvish
