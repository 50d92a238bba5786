#pragma once

#include "TarvishCore/Platform/HTTPSession.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvish::testing {

// One request as the stand-in received it.
struct StandInRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // The header's value, or empty text when the request has none.
    std::string header(const std::string& lowercaseName) const;
};

struct StandInReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // How long the stand-in waits before it answers (less when the server stops first).
    std::chrono::milliseconds delay{0};
    // Announce the whole body but close the connection after this many bytes of it.
    std::optional<std::size_t> cutAfter;
    // A slow link: the body goes out `trickle.bytes` at a time with `trickle.pause` after each piece.
    struct Trickle {
        std::size_t bytes = 0;
        std::chrono::milliseconds pause{0};
    };
    std::optional<Trickle> trickle;
    // A page without end: the body is sent again and again, chunked, until the client hangs up.
    bool endless = false;
};

// An HTTPS server on 127.0.0.1 that stands in for an outside service: every GET and POST goes to the
// handler, on a pool of threads, and is recorded. Its certificate is signed by an authority made for
// this server alone, so only sessions told to trust that authority accept it.
class LoopbackHTTPSServer {
public:
    using Handler = std::function<StandInReply(const StandInRequest&)>;

    // The certificate also names `hostNames`, which `trustingConfiguration` routes here.
    explicit LoopbackHTTPSServer(Handler handler, std::vector<std::string> hostNames = {});
    ~LoopbackHTTPSServer();
    LoopbackHTTPSServer(const LoopbackHTTPSServer&) = delete;
    LoopbackHTTPSServer& operator=(const LoopbackHTTPSServer&) = delete;

    int port() const;
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;
    const std::filesystem::path& certificateAuthority() const;
    // `base` trusting this server's authority, with connections for the host names (port 443) sent here.
    HTTPSession::Configuration trustingConfiguration(HTTPSession::Configuration base = {}) const;

    void setHandler(Handler handler);
    std::vector<StandInRequest> requests() const;
    // The most requests that were being handled at one moment.
    std::size_t maxInFlight() const;

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

} // namespace tarvish::testing
