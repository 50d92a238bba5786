#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvish {

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // How `timeout` bounds the exchange: the whole of it, from connecting to the last byte of the reply,
    // or each wait for the next byte (a download, which may take hours on a slow link while bytes keep
    // coming).
    enum class TimeoutScope { whole, idle };
    std::chrono::milliseconds timeout{60000};
    TimeoutScope timeoutScope = TimeoutScope::whole;
    // The most of the body the caller takes: the transfer stops reading there and the exchange ends
    // with the body cut to this size, so that a page of any size never fills the memory.
    std::optional<std::size_t> maxBodyBytes;
};

struct HTTPResponse {
    int status = 0;
    std::string body;
    // The "Content-Type" header, and for a redirect the absolute address it points to ("" when absent).
    std::string contentType;
    std::string location;
};

// The status line and headers of the response whose body follows (after redirects, the last one).
struct HTTPResponseHead {
    int status = 0;
    // The announced length of the body, when the response gives one.
    std::optional<std::int64_t> expectedLength;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case

    // The header's value, or empty text when the response has none.
    std::string header(const std::string& lowercaseName) const;
};

// A transfer that did not end with a response. The description is the platform's text for the failure.
struct HTTPError : UserFacingError {
    enum class Kind {
        timedOut,
        cannotFindHost,
        cannotConnect,
        notConnected,           // no route to any network
        connectionLost,         // the connection broke, or the body ended short of its announced length
        secureConnectionFailed, // TLS handshake or certificate
        badServerResponse,
        tooManyRedirects,
        failed,
    };
    HTTPError(Kind kind, const std::string& description) : UserFacingError(description), kind(kind) {}
    Kind kind;
};

// HTTP(S) exchanges of one component, with its own connections and nothing persistent: no cookies and
// no cache. Redirects are not followed unless the configuration says so: a 3xx answer is then the
// response. Any thread may send; each send blocks its caller until the exchange ends.
class HTTPSession {
public:
    struct Configuration {
        // The outer bound of every request's own timeout.
        std::chrono::milliseconds requestTimeout{60000};
        // Transfers to one host beyond this wait for a free connection.
        int maxConnectionsPerHost = 6;
        // Follow redirects (to HTTPS addresses only, at most 16 in a row), sending the request's headers
        // to each new location.
        bool followRedirects = false;
        // Tests only: the certificate authorities trusted instead of the system's (a PEM file).
        std::optional<std::filesystem::path> trustedCertificates;
        // Tests only: connections for "host:port" go to another "host:port"; the certificate is still
        // checked against the host of the address.
        std::vector<std::pair<std::string, std::string>> connectTo;
    };

    virtual ~HTTPSession() = default;

    // Throws HTTPError, or CancellationError when `stop` is requested before the exchange ends.
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;

    // The same exchange with the body handed over piece by piece as it arrives: `onHead` once, before
    // the first piece (also for an empty body), then `onData` for each piece. An exception thrown by
    // either ends the transfer and is passed on. Throws HTTPError or CancellationError like send.
    using HeadHandler = std::function<void(const HTTPResponseHead&)>;
    using DataHandler = std::function<void(std::string_view)>;
    virtual void receive(const HTTPRequest& request, const HeadHandler& onHead, const DataHandler& onData,
                         std::stop_token stop = {}) = 0;

    // The platform's session (libcurl on Linux).
    static std::shared_ptr<HTTPSession> make(const Configuration& configuration);
};

} // namespace tarvish
