#pragma once

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Rewrite/RewriteBackend.h"
#include "TarvishCore/Rewrite/RewriteError.h"
#include "TarvishCore/Rewrite/RewriteModel.h"
#include "TarvishCore/Rewrite/RewriteResult.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// The system's one client of language-model services: sends a system prompt and a user message to the
// configured back-end, retries once on transient failures, and for clean-up jobs guards the reply and
// falls back on the source text. Every call blocks its caller until the exchange ends; several may run
// at once from different threads. A call stops early with CancellationError when its stop token is
// triggered. Secrets never leave in an error or a log line.
class Rewriter {
public:
    // What one exchange gave: the model's text and the token counts the service reported.
    struct Response {
        std::string text;
        std::int64_t input = 0;
        std::int64_t cached = 0;
        std::int64_t output = 0;
        bool operator==(const Response&) const = default;
    };

    // Without a session the rewriter makes its own, of `sessionConfiguration()`.
    Rewriter(std::optional<RewriteBackend> backend, RewriteModel model, std::shared_ptr<HTTPSession> session = nullptr);

    // The rewriter's own session: 600 seconds at most per request and 4 connections per host, as many
    // as the pieces of a long text sent at once.
    static HTTPSession::Configuration sessionConfiguration();

    // The owner replaces these when the settings or the stored keys change. A request that has started
    // keeps the back-end and model it started with.
    std::optional<RewriteBackend> backend() const;
    void setBackend(std::optional<RewriteBackend> backend);
    RewriteModel model() const;
    void setModel(RewriteModel model);

    // The pause before the single retry; set before the first request.
    double retryDelay = 0.6;

    // A clean-up job: the reply budget grows with `source`; a `guarded` reply must pass the rewrite guard
    // or is asked for once more (with `retryUser` in place of `user` when the first reply drifted from
    // the sources), and the source is returned when the second reply fails too. `alternates`: a second
    // transcript of the same audio ("" when there is none), then words the reply may contain. Throws
    // what `send` throws.
    RewriteResult rewrite(const std::string& system, const std::string& user, const std::string& source, bool guarded,
                          const std::vector<std::string>& alternates, const std::optional<std::string>& retryUser,
                          std::stop_token stop = {});

    // One exchange, retried once after `retryDelay` on a network failure, a 408, a 5xx or a 429 that is
    // not a daily limit. `effort` is the reasoning effort of the Anthropic dialect. Throws RewriteError,
    // CancellationError, or the JSON library's error when the prompt cannot be serialised.
    Response send(const std::string& system, const std::string& user, std::int64_t maxTokens, const std::string& effort,
                  std::stop_token stop = {});

    // Opens the connection and fills the service's prompt cache before the real request. Never fails.
    void prewarm(const std::string& system, std::stop_token stop = {});

    // The message without the current back-end's secret and secret-looking text, cut to 200 characters.
    std::string scrub(std::string_view message) const;

    // The request of one exchange with the current back-end and model. Throws RewriteError::notConfigured.
    HTTPRequest makeRequest(const std::string& system, const std::string& user, std::int64_t maxTokens,
                            const std::string& effort) const;
    // The most of a reply to a budget of `maxTokens` that is read; a bigger reply is a failure (an HTTP
    // error of status 200), and only one byte of it past the cap is ever held.
    static std::size_t replyCap(std::int64_t maxTokens);
    // The body of the Anthropic messages dialect.
    nlohmann::json requestBody(const std::string& system, const std::string& user, std::int64_t maxTokens,
                               const std::string& effort) const;
    // The reply of one exchange (`status` 0 when it was not an HTTP reply). Throws RewriteError.
    Response parse(std::string_view data, int status) const;

private:
    // What one request reads of the rewriter, copied once when it starts.
    struct Configuration {
        std::optional<RewriteBackend> backend;
        RewriteModel model;
    };

    Configuration current() const;
    Response sendWith(const Configuration& configuration, const std::string& system, const std::string& user,
                      std::int64_t maxTokens, const std::string& effort, const std::stop_token& stop);
    Response attempt(const Configuration& configuration, const HTTPRequest& request, const std::stop_token& stop);

    static HTTPRequest makeRequest(const Configuration& configuration, const std::string& system,
                                   const std::string& user, std::int64_t maxTokens, const std::string& effort);
    static nlohmann::json requestBody(RewriteModel model, const std::string& system, const std::string& user,
                                      std::int64_t maxTokens, const std::string& effort);
    static Response parse(const Configuration& configuration, std::string_view data, int status);
    static void checkReplySize(const HTTPRequest& request, std::string_view body);
    static std::string scrub(const Configuration& configuration, std::string_view message);

    mutable std::mutex mutex_; // guards backend_ and model_ only, never held during an exchange
    std::optional<RewriteBackend> backend_;
    RewriteModel model_;
    std::shared_ptr<HTTPSession> session_;
};

} // namespace tarvish
