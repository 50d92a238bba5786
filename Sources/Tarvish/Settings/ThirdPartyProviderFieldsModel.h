#pragma once

#include "Tarvish/Settings/KeychainSave.h"
#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Support/Observers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class CleanupServiceApp;
class MainThreadExecutor;

// The rows of the chosen chat-completions vendor: model, address, API key, and the vendor's menus,
// notes and key page. Everything but the key being typed is read from the settings when asked.
class ThirdPartyProviderFieldsModel {
public:
    // An entry of the model or address menu: what it shows and what choosing it writes.
    struct MenuEntry {
        std::string label;
        std::string written;
        bool operator==(const MenuEntry&) const = default;
    };
    // How a row of text field ends: its own menu, an empty stand-in of the same size that keeps the
    // two fields equally wide, or nothing.
    enum class Trailing { none, menu, placeholder };

    // `onSaved` runs after the keychain took a key.
    ThirdPartyProviderFieldsModel(CleanupServiceApp& app, MainThreadExecutor& main, std::function<void()> onSaved,
                                  std::chrono::milliseconds keychainLimit = Secrets::writeTimeLimit);

    LLMVendor vendor() const;
    // The routing service signs in through the browser and picks from its catalogue instead.
    bool showsSignIn() const;

    std::string modelPlaceholder() const;
    std::vector<MenuEntry> modelMenu() const;
    Trailing modelTrailing() const;
    void setModel(const std::string& model);

    std::string addressPlaceholder() const;
    std::vector<MenuEntry> addressMenu() const;
    Trailing addressTrailing() const;
    void setBaseURL(const std::string& address);
    // Whether the effective address can be used: https with a host, no user, query or fragment.
    bool urlValid() const;

    // Only one vendor takes an inference endpoint in place of a model.
    bool showsEndpointNote() const;
    // The vendor's page for API keys, when it has one that parses.
    std::optional<std::string> keyPage() const;

    const std::string& key() const { return key_; }
    void setKey(std::string key);
    bool keyStored() const;
    std::string keyPlaceholder() const;
    bool canSave() const { return !key_.empty() && !keychain_.pending(); }
    // Stores the trimmed key for the chosen vendor; an empty key is kept in the field and not saved, and
    // so is a key the keychain did not take.
    void save();
    void deleteKey();
    const KeychainSave& keychain() const { return keychain_; }

    // Told when the key being typed changes (typing, saving, a vendor change) and when the keychain answers.
    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

private:
    void setTypedKey(std::string key);
    void settingsChanged();

    CleanupServiceApp& app_;
    std::function<void()> onSaved_;
    std::string key_;
    // The vendor the key is being typed for: a key is only ever saved under, or tested against, the
    // vendor it was typed for.
    LLMVendor keyVendor_;
    Observers<> changed_;
    KeychainSave keychain_;
    Observers<>::Subscription appWatch_;
};

} // namespace tarvish
