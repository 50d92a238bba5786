/*
 * Runs the browser sign-in from the first click to a stored key. start() opens a local listener
 * and the browser, handle() and answer() take the callback, exchange() trades its code for a key,
 * stored() asks for the account's details, and connected() updates the application. State is
 * changed on the main thread: background work only sends requests and posts its result back.
 * Callbacks hold weak pointers, so an abandoned sign-in can be destroyed while work is pending.
 * The phase decides what is still accepted, and the flow number tells late callbacks of an earlier
 * attempt from those of the current one.
 */
#include "TarvishCore/Rewrite/OpenRouterLogin.h"

#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UTF8.h"

#include <algorithm>

namespace tarvish {

namespace {

// The most bytes taken from one connection. A request line cut off at this limit is judged as it
// stands.
constexpr std::size_t requestReadLimit = 16384;
// Shown as the number of requests left today when a free account's details do not give one.
constexpr std::int64_t assumedFreeRequests = 50;

// Meant for text between tags. Quotes are left alone, so the result does not belong in an
// attribute value.
std::string escapedHTML(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The first line of what the browser sent; empty when nothing came or it is not UTF-8.
std::string requestLine(const std::string& bytes) {
    // Text that the UTF-8 repair would change was not valid, and is treated like an empty request.
    if (bytes.empty() || repairedUTF8(bytes) != bytes) return {};
    // Without a line break, find() gives npos and substr() returns everything received.
    return bytes.substr(0, bytes.find("\r\n"));
}

// The service's error value comes from whoever sent the request: it reaches the log only when it looks
// like an error code, so that no forged text (line breaks included) can be written into the log.
std::string loggable(const std::string& reason) {
    const bool looksLikeCode = !reason.empty() && reason.size() <= 64 && std::all_of(reason.begin(), reason.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return looksLikeCode ? reason : "unrecognised reason";
}

} // namespace

// What a request to the service gave: a response, or the description of the failure.
struct OpenRouterLogin::Reply {
    std::optional<HTTPResponse> response;
    std::string error;

    // Turns an exception into text, so that a background task can hand either outcome to the main
    // thread as a plain value. When there is no response, the error says why.
    static Reply of(HTTPSession& session, const HTTPRequest& request) {
        try {
            return {session.send(request), {}};
        } catch (const std::exception& failure) {
            return {std::nullopt, failure.what()};
        }
    }
};

// The object has to be owned by a shared pointer, because the callbacks are built from
// weak_from_this().
std::shared_ptr<OpenRouterLogin> OpenRouterLogin::make(Services services) {
    return std::shared_ptr<OpenRouterLogin>(new OpenRouterLogin(std::move(services)));
}

OpenRouterLogin::OpenRouterLogin(Services services) : services_(std::move(services)) {}

OpenRouterLogin::~OpenRouterLogin() {
    // Closes the listener if the object goes away in the middle of a sign-in, so that the port
    // does not stay open.
    if (listener_) listener_->cancel();
}

void OpenRouterLogin::setPhase(Phase phase) {
    phase_ = std::move(phase);
    phaseObservers_.notify(phase_);
}

// Ends the waiting part of a sign-in and may be called at any time, also when nothing runs. Only a
// waiting phase returns to idle; an exchange already under way, or a finished or failed phase,
// stays as it is. Callers that set a phase right afterwards therefore notify observers of idle
// first.
void OpenRouterLogin::cancel() {
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    timeout_.reset();
    if (phase_.kind == Phase::Kind::waiting) setPhase(Phase::idle());
}

void OpenRouterLogin::start(std::weak_ptr<App> app) {
    // A second start replaces the first: its listener is closed before a new one is opened.
    cancel();
    app_ = std::move(app);
    // Both values are new for each attempt, so a callback belonging to an earlier browser page
    // does not match the state and is turned away.
    verifier_ = OpenRouterAuth::makeVerifier();
    state_ = OpenRouterAuth::makeVerifier();
    // Copied into the callbacks below, which compare it with flow_ when they run. If a second
    // start has raised the number from 1 to 2 meanwhile, a callback carrying 1 does nothing.
    const std::uint64_t flow = ++flow_;
    try {
        listener_ = services_.listen();
    } catch (const NetworkError& error) {
        setPhase(Phase::failed(L10n::tr("无法开始登录：%@", error.description())));
        return;
    }
    // Set before the listener starts, because listenerFailed() and answer() act only in the
    // waiting phase.
    setPhase(Phase::waiting());
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    listener_->start(
        services_.main,
        [weak](std::shared_ptr<NetworkConnection> connection) {
            if (auto self = weak.lock()) self->handle(connection);
        },
        [weak, flow](const NetworkError& error) {
            if (auto self = weak.lock()) self->listenerFailed(flow, error);
        });
    // The listener is bound and listening once made; it is ready on the next turn of the main thread.
    services_.main.post([weak, flow] {
        if (auto self = weak.lock()) self->listenerReady(flow);
    });
}

void OpenRouterLogin::listenerReady(std::uint64_t flow) {
    // The sign-in may have been cancelled or restarted between the post and this turn of the main
    // thread.
    if (!listener_ || flow != flow_) return;
    const std::string port = std::to_string(listener_->port());
    // The port is known only once the listener exists, so the address is put together here. Its
    // path has to be the "/callback" that OpenRouterAuth::callback() looks for.
    const std::string callback = "http://localhost:" + port + "/callback";
    Log::info("openrouter sign-in: waiting for the browser (port " + port + ")");
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    const std::string address = OpenRouterAuth::authURL(callback, OpenRouterAuth::challenge(verifier_), state_);
    // The failure report is passed on to the main thread, where the phase and flow number may be
    // read. The address travels with it, so that the user is shown exactly the one the browser was
    // given.
    services_.browser.open(address, [weak, flow, address, &main = services_.main] {
        main.post([weak, flow, address] {
            if (auto self = weak.lock()) self->browserFailed(flow, address);
        });
    });
    // The waiting time starts once the address has been handed to the browser, not when the user
    // pressed the button.
    timeout_ = services_.clock.schedule(OpenRouterAuth::codeLifetime, false, services_.main, [weak] {
        if (auto self = weak.lock()) self->timedOut();
    });
}

void OpenRouterLogin::listenerFailed(std::uint64_t flow, const NetworkError& error) {
    // An error from a replaced listener, or one arriving after the callback was taken, must not
    // overwrite the newer phase.
    if (flow != flow_ || phase_.kind != Phase::Kind::waiting) return;
    Log::info("openrouter sign-in: listener failed (" + error.description() + ")");
    cancel();
    setPhase(Phase::failed(L10n::tr("无法开始登录：%@", error.description())));
}

// Many minimal desktops have no browser: the sign-in goes on waiting for one the user opens by hand.
void OpenRouterLogin::browserFailed(std::uint64_t flow, const std::string& address) {
    if (flow != flow_ || phase_.kind != Phase::Kind::waiting) return;
    Log::info("openrouter sign-in: no browser opened; showing the address");
    // The phase set here must still be of the waiting kind, or answer() would turn away the
    // callback from the browser the user opens by hand.
    setPhase(Phase::waitingWithoutBrowser(L10n::tr("没能打开浏览器。在这台电脑的浏览器里打开下面的地址，完成登录："), address));
}

void OpenRouterLogin::timedOut() {
    // Once the code has arrived the time limit no longer applies; the exchange reports its own
    // failures.
    if (phase_.kind != Phase::Kind::waiting) return;
    cancel();
    setPhase(Phase::failed(L10n::tr("登录超时，请重试")));
}

void OpenRouterLogin::handle(const std::shared_ptr<NetworkConnection>& connection) {
    // Changes of the connection's state are not needed: the read below reports what came, and the
    // deadline covers the case that nothing does.
    connection->start(services_.main, [](NetworkConnection::State, const std::string&) {});
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    // A caller that sends nothing is dropped, so that it cannot hold a connection open for ever.
    const std::shared_ptr<Timer> deadline =
        services_.clock.schedule(requestDeadline, false, services_.main, [caller = std::weak_ptr(connection)] {
            if (const auto connection = caller.lock()) connection->cancel();
        });
    // One read only: the request line is all the sign-in looks at.
    connection->receiveSome(requestReadLimit, [weak, connection, deadline](NetworkConnection::Received received) {
        // The caller has answered in time, and the deadline must not cut off the reply that is
        // about to be sent.
        deadline->cancel();
        auto self = weak.lock();
        if (!self) {
            connection->cancel();
            return;
        }
        // Empty or unreadable input becomes an empty line, which answer() treats as a request to
        // ignore.
        self->answer(*connection, requestLine(received.bytes));
    });
}

void OpenRouterLogin::answer(NetworkConnection& connection, const std::string& line) {
    // Only the sign-in that waits takes a callback: a repeated or late one is turned away like any other
    // request.
    const auto result = phase_.kind == Phase::Kind::waiting ? OpenRouterAuth::callback(line, state_)
                                                            : OpenRouterAuth::CallbackResult::ignore();
    switch (result.kind) {
    case OpenRouterAuth::CallbackResult::Kind::code:
        // The browser gets its page before the exchange begins, so the page confirms the
        // authorisation and not yet a stored key. A later failure shows only in the application.
        respond(connection, "200 OK", page(L10n::tr("Corvane已连接 OpenRouter"), L10n::tr("可以关掉这个页面，回到Corvane。")));
        // Closes the listener and leaves the waiting phase, so that the code is exchanged only
        // once even if the browser repeats the request.
        cancel();
        setPhase(Phase::exchanging());
        exchange(result.text);
        return;
    case OpenRouterAuth::CallbackResult::Kind::denied:
        Log::info("openrouter sign-in: declined (" + loggable(result.text) + ")");
        respond(connection, "200 OK", page(L10n::tr("已取消授权"), L10n::tr("可以关掉这个页面。")));
        cancel();
        setPhase(Phase::failed(L10n::tr("你在 OpenRouter 上取消了授权")));
        return;
    case OpenRouterAuth::CallbackResult::Kind::ignore:
        // Browsers also ask for things like an icon. Such requests get an empty 404, and the
        // listener goes on waiting for the real callback.
        respond(connection, "404 Not Found", "");
        return;
    }
}

void OpenRouterLogin::respond(NetworkConnection& connection, const std::string& status, const std::string& body) {
    // The length is counted in bytes, as HTTP requires, and size() gives just that: two Chinese
    // characters in UTF-8 count as 6, not 2.
    connection.send("HTTP/1.1 " + status + "\r\n" + "Content-Type: text/html; charset=utf-8\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n\r\n" + body);
    // What was sent goes out before the connection closes.
    connection.cancel();
}

std::string OpenRouterLogin::page(const std::string& title, const std::string& message) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escapedHTML("Corvane") +
           "</title></head>\n"
           "<body style=\"font-family:-apple-system,system-ui,sans-serif;text-align:center;padding:80px 16px;color:#222\">\n"
           "<h2>" +
           escapedHTML(title) + "</h2><p>" + escapedHTML(message) + "</p></body></html>";
}

void OpenRouterLogin::exchange(const std::string& code) {
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    // Sending blocks until the reply is there, so it runs off the main thread. The request is
    // built here, while verifier_ is still read on the main thread, and the task uses its own
    // copy. The main-thread queue is captured by reference and has to outlive the task.
    runInBackground([weak, session = services_.session, &main = services_.main,
                     request = OpenRouterAuth::exchangeRequest(code, verifier_)] {
        auto reply = Reply::of(*session, request);
        main.post([weak, reply = std::move(reply)] {
            if (auto self = weak.lock()) self->exchanged(reply);
        });
    });
}

void OpenRouterLogin::exchanged(const Reply& reply) {
    if (!reply.response) {
        Log::info("openrouter sign-in: exchange error (" + reply.error + ")");
        setPhase(Phase::failed(L10n::tr("连接 OpenRouter 失败：%@", reply.error)));
        return;
    }
    const std::int64_t status = reply.response->status;
    // The body is read only for status 200. A 200 without a usable key fails as well, and the
    // message then shows 200 as the status.
    const auto key = status == 200 ? OpenRouterAuth::key(reply.response->body) : std::nullopt;
    if (!key) {
        Log::info("openrouter sign-in: exchange failed (" + std::to_string(status) + ")");
        setPhase(Phase::failed(L10n::tr("连接 OpenRouter 失败（%lld），请重试", status)));
        return;
    }
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    // Storing runs in the background too, and its outcome comes back on the main thread. The key
    // is copied into the callback because the next request needs it.
    Secrets::storeInBackground(Secrets::llmAccount(LLMVendor::openrouter), *key, services_.main,
                               [weak, key = *key](std::optional<KeychainError> error) {
                                   if (auto self = weak.lock()) self->stored(key, error);
                               });
}

void OpenRouterLogin::stored(const std::string& key, const std::optional<KeychainError>& error) {
    // A key the keychain did not take would be gone at the next launch: that is no sign-in.
    if (error) {
        Log::info("openrouter sign-in: key not stored (" + error->errorDescription() + ")");
        setPhase(Phase::failed(L10n::tr("无法保存 OpenRouter 密钥：%@", error->errorDescription())));
        return;
    }
    const std::weak_ptr<OpenRouterLogin> weak = weak_from_this();
    // The account's details only refine the outcome. The key is stored by now, so a failed or
    // unreadable reply leaves info empty and the sign-in still succeeds.
    runInBackground([weak, session = services_.session, &main = services_.main,
                     request = OpenRouterAuth::keyInfoRequest(key, OpenRouterAuth::keyInfoURL)] {
        const auto reply = Reply::of(*session, request);
        std::optional<OpenRouterAuth::KeyInfo> info;
        if (reply.response && reply.response->status == 200) info = OpenRouterAuth::keyInfo(reply.response->body);
        main.post([weak, info] {
            if (auto self = weak.lock()) self->connected(info);
        });
    });
}

void OpenRouterLogin::connected(const std::optional<OpenRouterAuth::KeyInfo>& info) {
    // An unknown account is treated like a paid one: the chosen model stays and no count of free
    // requests is shown.
    const bool freeTier = info && info->freeTier;
    const auto app = app_.lock();
    if (app) {
        TarvishSettings settings = app->settings();
        // With another vendor chosen the stored key waits until the routing service is chosen.
        if (settings.llmVendor == LLMVendor::openrouter) {
            // A free account is moved to the free model unless the chosen one is free already:
            // "anthropic/claude-haiku-5.5" is replaced, while any name ending in ":free" is kept.
            if (freeTier && !settings.llmModel.ends_with(":free")) {
                settings.llmModel = LLMPreset::openRouterFreeModel;
                app->setSettings(settings);
            }
            // Needed even when the settings did not change, because the key behind them is new.
            app->reloadBackend();
        }
    }
    // Keeps "unknown" apart from "no", which the phase shown to the user does not.
    Log::info(std::string("openrouter sign-in: connected (free tier: ") + (!info ? "unknown" : freeTier ? "yes" : "no") + ")");
    if (freeTier)
        setPhase(Phase::done(L10n::tr("已连接 · 免费账户，先用免费模型（今天还剩 %lld 次）",
                                      info->freeRequestsLeft.value_or(assumedFreeRequests))));
    else
        setPhase(Phase::done(L10n::tr("已连接")));
    // The user is in the browser; only a success brings the application back.
    if (app) app->activate();
}

} // namespace tarvish
