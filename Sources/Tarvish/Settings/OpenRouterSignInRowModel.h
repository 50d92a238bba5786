#pragma once

#include "Tarvish/Settings/KeychainSave.h"
#include "Tarvish/Settings/OpenRouterUsage.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"
#include "TarvishCore/Support/Observers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class CleanupServiceApp;

// The routing service's account rows: the browser sign-in with its phases, sign-out, and the usage
// figures of the stored key. Owns its sign-in and usage objects for as long as the rows are shown.
class OpenRouterSignInRowModel {
public:
    // The account line, left to right.
    struct Account {
        bool progress = false;
        std::optional<std::string> status;     // a note in the secondary colour
        std::optional<std::string> signInTitle; // the button that starts a sign-in
        bool cancel = false;
        bool signOut = false;
        bool operator==(const Account&) const = default;
    };
    // The usage line, present while a key is stored.
    struct Usage {
        std::optional<std::string> balance;
        std::optional<std::string> freeRequests;
        bool freeRequestsUsedUp = false; // drawn in the attention colour
        bool loading = false;
        bool operator==(const Usage&) const = default;
    };
    struct Message {
        std::string text;
        bool failed;
        bool operator==(const Message&) const = default;
    };

    // `onSaved` runs after each sign-in that ends with a key.
    OpenRouterSignInRowModel(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services,
                             std::function<void()> onSaved);

    Account account() const;
    std::optional<Usage> usage() const;
    // The outcome of the last sign-in of these rows.
    std::optional<Message> message() const;

    // The rows came on screen.
    void shown();
    void signIn();
    void cancel();
    void signOut();
    void refresh();
    static const char* topUpPage();

    const OpenRouterLogin& login() const { return *login_; }
    const OpenRouterUsage& figures() const { return usage_; }

    // Told of every change of the phase or of the figures.
    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

private:
    bool keyStored() const;
    void phaseChanged(const OpenRouterLogin::Phase& phase);

    std::shared_ptr<CleanupServiceApp> app_;
    std::function<void()> onSaved_;
    // The sign-out's removal of the key.
    KeychainSave keychain_;
    std::shared_ptr<OpenRouterLogin> login_;
    OpenRouterUsage usage_;
    Observers<> changed_;
    Observers<OpenRouterLogin::Phase>::Subscription phaseWatch_;
    Observers<>::Subscription usageWatch_;
};

// "$12.35": two decimals, and never a minus sign: an overdrawn account shows zero.
std::string dollars(double amount);

} // namespace tarvish
