#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The longest the whole exchange may take, from connecting to the last byte of the reply.
    std::chrono::milliseconds timeout{60000};
};

struct HTTPResponse {
    int status = 0;
    std::string body;
    // The "Content-Type" header, and for a redirect the absolute address it points to ("" when absent).
    std::string contentType;
    std::string location;
};

// A transfer that did not end with a response. The description is the platform's text for the failure.
struct HTTPError : UserFacingError {
    enum class Kind { timedOut, failed };
    HTTPError(Kind kind, const std::string& description) : UserFacingError(description), kind(kind) {}
    Kind kind;
};

// HTTP(S) exchanges of one component, with its own connections and nothing persistent: no cookies and
// no cache. Redirects are never followed: a 3xx answer is the response. Any thread may send; each send
// blocks its caller until the exchange ends.
class HTTPSession {
public:
    struct Configuration {
        // The outer bound of every request's own timeout.
        std::chrono::milliseconds requestTimeout{60000};
        // Transfers to one host beyond this wait for a free connection.
        int maxConnectionsPerHost = 6;
        // Tests only: the certificate authorities trusted instead of the system's (a PEM file).
        std::optional<std::filesystem::path> trustedCertificates;
        // Tests only: connections for "host:port" go to another "host:port"; the certificate is still
        // checked against the host of the address.
        std::vector<std::pair<std::string, std::string>> connectTo;
    };

    virtual ~HTTPSession() = default;

    // Throws HTTPError, or CancellationError when `stop` is requested before the exchange ends.
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;

    // The platform's session (libcurl on Linux).
    static std::shared_ptr<HTTPSession> make(const Configuration& configuration);
};

} // namespace tarvish
