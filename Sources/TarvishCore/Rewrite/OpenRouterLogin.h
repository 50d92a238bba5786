#pragma once

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/NetworkConnection.h"
#include "TarvishCore/Platform/URLOpener.h"
#include "TarvishCore/Rewrite/OpenRouterAuth.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Observers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

// Connects the application to the routing service without copying a key by hand: a loopback listener,
// the browser sent to the authorisation page, the callback answered with a small page, the code
// exchanged for a key, the key stored, and a free-tier account moved to the free model. Lives on the
// main thread; every view that offers the sign-in owns one.
class OpenRouterLogin : public std::enable_shared_from_this<OpenRouterLogin> {
public:
    struct Phase {
        enum class Kind { idle, waiting, exchanging, done, failed };
        Kind kind = Kind::idle;
        std::string message; // shown to the user with `done` and `failed`, and with `address`
        std::string address; // waiting: the page to open by hand, once no browser could be opened

        static Phase idle() { return {}; }
        static Phase waiting() { return {Kind::waiting, {}}; }
        static Phase waitingWithoutBrowser(std::string message, std::string address) {
            return {Kind::waiting, std::move(message), std::move(address)};
        }
        static Phase exchanging() { return {Kind::exchanging, {}}; }
        static Phase done(std::string message) { return {Kind::done, std::move(message)}; }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const Phase&) const = default;
    };

    // What the sign-in changes in the application; the application model implements it.
    class App {
    public:
        virtual ~App() = default;
        virtual TarvishSettings settings() const = 0;
        // Saves and propagates the settings, as every settings change does.
        virtual void setSettings(const TarvishSettings& settings) = 0;
        // The rewriter takes the current settings and stored keys.
        virtual void reloadBackend() = 0;
        // Brings the application in front of the browser.
        virtual void activate() = 0;
    };

    struct Services {
        MainThreadExecutor& main;
        Clock& clock;
        URLOpener& browser;
        std::shared_ptr<HTTPSession> session = OpenRouterAuth::session();
        // The listener of one sign-in: loopback only, on a port the system chooses. Throws NetworkError.
        std::function<std::unique_ptr<NetworkListener>()> listen = [] {
            return Network::listen({}, 0, ListenerScope::loopback);
        };
    };

    static std::shared_ptr<OpenRouterLogin> make(Services services);
    ~OpenRouterLogin();

    const Phase& phase() const { return phase_; }
    // Told of every change of the phase.
    [[nodiscard]] Observers<Phase>::Subscription observePhase(Observers<Phase>::Observer observer) {
        return phaseObservers_.add(std::move(observer));
    }

    // Starts a new sign-in in place of one that waits. Never fails to the caller: failures end in the
    // `failed` phase.
    void start(std::weak_ptr<App> app);
    // Stops the listener and the time-out; a waiting sign-in returns to `idle`. An exchange under way
    // goes on.
    void cancel();

    // The HTML page that answers the browser: the product name as its title, then `title` and `message`.
    static std::string page(const std::string& title, const std::string& message);

    // How long a connection to the listener may take to send its request before it is dropped.
    static constexpr std::chrono::seconds requestDeadline{10};

private:
    struct Reply;

    explicit OpenRouterLogin(Services services);

    void setPhase(Phase phase);
    void listenerReady(std::uint64_t flow);
    void listenerFailed(std::uint64_t flow, const NetworkError& error);
    void browserFailed(std::uint64_t flow, const std::string& address);
    void timedOut();
    void handle(const std::shared_ptr<NetworkConnection>& connection);
    void answer(NetworkConnection& connection, const std::string& requestLine);
    void exchange(const std::string& code);
    void exchanged(const Reply& reply);
    // The keychain's answer to storing the key the exchange gave.
    void stored(const std::string& key, const std::optional<KeychainError>& error);
    void connected(const std::optional<OpenRouterAuth::KeyInfo>& info);
    static void respond(NetworkConnection& connection, const std::string& status, const std::string& body);

    Services services_;
    Phase phase_;
    std::unique_ptr<NetworkListener> listener_;
    std::string verifier_;
    std::string state_;
    std::unique_ptr<Timer> timeout_;
    std::weak_ptr<App> app_;
    std::uint64_t flow_ = 0; // counts the sign-ins started, so that a late event of an earlier one is dropped
    Observers<Phase> phaseObservers_;
};

} // namespace tarvish
