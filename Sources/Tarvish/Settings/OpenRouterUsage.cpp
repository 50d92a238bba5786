/*
 * Fetches the key information and the credits side by side in the background and applies both
 * replies on the main thread. refresh() sets loading_ and apply() clears it, so at most one fetch
 * runs at a time and the members are touched on one thread only.
 */
#include "Tarvish/Settings/OpenRouterUsage.h"

#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/BackgroundTask.h"

namespace tarvish {

// The body of each request when it came back with status 200.
struct OpenRouterUsage::Replies {
    std::optional<std::string> keyInfo;
    std::optional<std::string> credits;
};

namespace {

// A thrown error and any status other than 200 both give no value, so callers cannot tell them
// apart.
std::optional<std::string> bodyOf200(HTTPSession& session, const HTTPRequest& request) {
    try {
        const HTTPResponse response = session.send(request);
        if (response.status == 200) return response.body;
    } catch (const std::exception&) {
        // Unreachable service: the figures on screen stay as they were.
    }
    return std::nullopt;
}

} // namespace

OpenRouterUsage::OpenRouterUsage(MainThreadExecutor& main, std::shared_ptr<HTTPSession> session)
    : main_(main), session_(std::move(session)) {}

OpenRouterUsage::~OpenRouterUsage() = default;

void OpenRouterUsage::refresh() {
    const auto key = Secrets::llmKey(LLMVendor::openrouter);
    if (!key || loading_) return;
    loading_ = true;
    changed_.notify();
    const HTTPRequest keyInfo = OpenRouterAuth::keyInfoRequest(*key, OpenRouterAuth::keyInfoURL);
    const HTTPRequest credits = OpenRouterAuth::keyInfoRequest(*key, OpenRouterAuth::creditsURL);
    // The background work captures the session and the executor but not this object, which is
    // reached only through the guarded callback.
    auto answered = lifetime_.guard([this](const Replies& replies) { apply(replies); });
    runInBackground([session = session_, keyInfo, credits, &main = main_, answered] {
        // Capturing by reference works because get() below waits for this task before the
        // enclosing frame ends.
        auto creditsReply = runInBackground([&] { return bodyOf200(*session, credits); });
        Replies replies{bodyOf200(*session, keyInfo), creditsReply.get()};
        main.post([answered, replies = std::move(replies)]() mutable { answered(replies); });
    });
}

void OpenRouterUsage::apply(const Replies& replies) {
    // Each figure is replaced only if its own request was answered, so one failure leaves the
    // other figure current.
    if (replies.keyInfo) info_ = OpenRouterAuth::keyInfo(*replies.keyInfo);
    if (replies.credits) balance_ = OpenRouterAuth::balance(*replies.credits);
    // Cleared even when both requests failed; otherwise refresh() would return early from then on.
    loading_ = false;
    changed_.notify();
}

} // namespace tarvish
