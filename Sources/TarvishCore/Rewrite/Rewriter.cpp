/*
 * Sends text to the configured service and decides whether the reply may replace the source.
 * rewrite() takes one snapshot of back-end and model, then calls sendWith() once or, if the guard
 * rejects the reply, twice; sendWith() repeats a transient failure once, and attempt() performs a
 * single exchange and translates its errors. One job can thus make up to four exchanges. The mutex
 * covers just the back-end and the model and is not held during a transfer, so a setter can run
 * meanwhile and affects later jobs.
 */
#include "TarvishCore/Rewrite/Rewriter.h"

#include "TarvishCore/Rewrite/RewriteGuard.h"
#include "TarvishCore/Rewrite/TextNorm.h"
#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace tarvish {

namespace {

using std::chrono::steady_clock;

double secondsSince(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// Failures that a second try a moment later may not meet again.
bool isTransient(const RewriteError& error) {
    // A 503 is tried again, a 401 is not, since the same key would fail again. Timeouts fall under
    // the default: a request that has used up its waiting time is not sent a second time.
    switch (error.kind()) {
    case RewriteError::Kind::network: return true;
    case RewriteError::Kind::http:
        if (error.status() == 408 || error.status() >= 500) return true;
        // A used-up daily quota does not come back after a short pause, unlike a rate limit.
        return error.status() == 429 && !error.isDailyLimit();
    default: return false;
    }
}

// Sleeps, ending early and quietly when the caller stops.
void pause(double seconds, const std::stop_token& stop) {
    // Nobody notifies this local condition variable; the stop token alone can end the wait early.
    // The predicate is constantly false so that a spurious wake-up goes on waiting.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    wake.wait_for(lock, stop, duration, [] { return false; });
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // Resuming behind the inserted text prevents an endless loop when `with` contains `what`.
    // `what` must not be empty, as it would be found at every position.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

// Without a session the rewriter makes its own from sessionConfiguration(); a session passed in
// keeps its own settings.
Rewriter::Rewriter(std::optional<RewriteBackend> backend, RewriteModel model, std::shared_ptr<HTTPSession> session)
    : backend_(std::move(backend)), model_(model),
      session_(session ? std::move(session) : HTTPSession::make(sessionConfiguration())) {}

HTTPSession::Configuration Rewriter::sessionConfiguration() {
    HTTPSession::Configuration configuration;
    configuration.requestTimeout = std::chrono::seconds(600);
    configuration.maxConnectionsPerHost = 4;
    return configuration;
}

std::optional<RewriteBackend> Rewriter::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

void Rewriter::setBackend(std::optional<RewriteBackend> backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
}

RewriteModel Rewriter::model() const {
    std::lock_guard lock(mutex_);
    return model_;
}

void Rewriter::setModel(RewriteModel model) {
    std::lock_guard lock(mutex_);
    model_ = model;
}

// Reads both values under one lock. Calling backend() and model() in turn could pair an old
// back-end with a new model.
Rewriter::Configuration Rewriter::current() const {
    std::lock_guard lock(mutex_);
    return {backend_, model_};
}

RewriteResult Rewriter::rewrite(const std::string& system, const std::string& user, const std::string& source,
                                bool guarded, const std::vector<std::string>& alternates,
                                const std::optional<std::string>& retryUser, std::stop_token stop) {
    const auto start = steady_clock::now();
    // Answers with an empty text, not with the source, and before anything is sent.
    if (TextNorm::normalized(source).empty()) return {"", RewriteResult::Outcome::skipped, 0, 0, 0, 0};

    const auto characters = static_cast<std::int64_t>(UnicodeText::characterCount(source));
    const std::int64_t floor = guarded ? 8192 : 16000;
    // Guarded examples: 1000 characters give 1500, raised to 8192; 10000 give 15000; 50000 give
    // 75000, cut to 64000.
    const std::int64_t maxTokens = std::min<std::int64_t>(64000, std::max<std::int64_t>(floor, 3 * characters / 2));
    // Both attempts go to the service the job started with.
    const Configuration configuration = current();

    const Response first = sendWith(configuration, system, user, maxTokens, guarded ? "low" : "medium", stop);
    // Unguarded replies are returned unchecked, even empty ones; `alternates` and `retryUser` play
    // no part here.
    if (!guarded)
        return {first.text, RewriteResult::Outcome::ok, secondsSince(start), first.input, first.cached, first.output};

    std::vector<std::string> sources{source};
    if (!alternates.empty()) sources.push_back(alternates.front());
    // With no alternates, begin() + 1 would lie past the end, so the range is then end() to end().
    const std::vector<std::string> allowed(alternates.empty() ? alternates.end() : alternates.begin() + 1,
                                           alternates.end());
    auto drifted = [&](const std::string& text) { return RewriteGuard::drifted(text, sources, allowed); };

    // Kept apart from isBad() because it also chooses the message of the retry.
    const bool firstDrifted = drifted(first.text);
    if (!firstDrifted && !RewriteGuard::isBad(first.text, source))
        return {first.text, RewriteResult::Outcome::ok, secondsSince(start), first.input, first.cached, first.output};

    // A reply that drifted may have followed the screen context; the retry message goes without it.
    const std::string& secondUser = retryUser && firstDrifted ? *retryUser : user;
    // The retry asks for more effort than the first guarded request. If it throws, the exception
    // leaves rewrite(): the fallback to the source covers rejected replies, not failed requests.
    const Response second = sendWith(configuration, system, secondUser, maxTokens, "medium", stop);
    const bool secondBad = RewriteGuard::isBad(second.text, source) || drifted(second.text);
    return {secondBad ? source : second.text,
            secondBad ? RewriteResult::Outcome::fallback : RewriteResult::Outcome::retried,
            secondsSince(start),
            first.input + second.input,
            first.cached + second.cached,
            first.output + second.output};
}

Rewriter::Response Rewriter::send(const std::string& system, const std::string& user, std::int64_t maxTokens,
                                  const std::string& effort, std::stop_token stop) {
    return sendWith(current(), system, user, maxTokens, effort, stop);
}

Rewriter::Response Rewriter::sendWith(const Configuration& configuration, const std::string& system,
                                      const std::string& user, std::int64_t maxTokens, const std::string& effort,
                                      const std::stop_token& stop) {
    // Built once and used for both attempts; what it throws goes straight to the caller without a
    // retry.
    const HTTPRequest request = makeRequest(configuration, system, user, maxTokens, effort);
    try {
        return attempt(configuration, request, stop);
    } catch (const RewriteError& error) {
        if (!isTransient(error) || stop.stop_requested()) throw;
        Log::info("rewrite: transient failure (" +
                  (error.kind() == RewriteError::Kind::network ? std::string("network")
                                                               : "HTTP " + std::to_string(error.status())) +
                  "), retrying once");
    }
    // pause() does not tell whether it was stopped; attempt() checks the token and reports the
    // cancellation. A second failure of any kind reaches the caller.
    pause(retryDelay, stop);
    return attempt(configuration, request, stop);
}

Rewriter::Response Rewriter::attempt(const Configuration& configuration, const HTTPRequest& request,
                                     const std::stop_token& stop) {
    HTTPResponse response;
    try {
        response = session_->send(request, stop);
    } catch (const HTTPError& error) {
        // Checked first because a stopped transfer can surface as an HTTP error, and the user's
        // own cancellation must not be shown as a network failure.
        if (stop.stop_requested()) throw CancellationError();
        // Cleaned here because RewriteError puts the message into the text the user sees.
        const std::string message = scrub(configuration, error.description());
        if (error.kind == HTTPError::Kind::timedOut) throw RewriteError::timeout(message);
        throw RewriteError::network(message);
    }
    // A reply that arrives after the stop is discarded.
    if (stop.stop_requested()) throw CancellationError();
    checkReplySize(request, response.body);
    return parse(configuration, response.body, response.status);
}

void Rewriter::prewarm(const std::string& system, std::stop_token stop) {
    const Configuration configuration = current();
    if (!configuration.backend) return;
    try {
        if (const auto* service = std::get_if<OpenAICompatible>(&*configuration.backend)) {
            // Only the model list is requested, with a short timeout, and its reply is ignored.
            // The request bypasses sendWith(), so it is never repeated.
            HTTPRequest request;
            request.url = service->baseURL.appendingPathComponent("models").text();
            request.headers = {{"Authorization", "Bearer " + service->apiKey}};
            request.timeout = std::chrono::seconds(10);
            session_->send(request, stop);
        } else {
            // A budget of 0 asks for nothing back but still caches the system prompt.
            sendWith(configuration, system, "预热", 0, "low", stop);
        }
    } catch (const std::exception&) {
        // A failed warm-up costs nothing: the real request reports its own failure.
    }
}

std::string Rewriter::scrub(std::string_view message) const { return scrub(current(), message); }

std::string Rewriter::scrub(const Configuration& configuration, std::string_view message) {
    std::string cleaned(message);
    const std::string_view marker = Untrusted::redactionMarker;
    if (configuration.backend) {
        const std::string& key = secret(*configuration.backend);
        // A service may echo a key cut short; shorter secrets are too likely to match ordinary text.
        if (UnicodeText::characterCount(key) >= 8) {
            // The whole key goes first. Replacing its first 12 characters beforehand would leave
            // the last 8 of a 20-character key in the text, because the full key would no longer
            // be found.
            replaceAll(cleaned, key, marker);
            replaceAll(cleaned, UnicodeText::prefix(key, 12), marker);
        }
    }
    for (const UnicodeText::Regex& pattern : Untrusted::secretPatterns())
        cleaned = pattern.replacingAll(cleaned, marker);
    // Cut last: cutting first could split a key at the limit, and the remaining piece might no
    // longer match.
    return std::string(UnicodeText::prefix(cleaned, 200));
}

} // namespace tarvish
