#pragma once

#include "TarvishCore/Platform/HTTPSession.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tarvish::testing {

// An HTTP session that answers from a function of the test and records what was sent, for tests of
// the code above the network. The function runs on the sender's thread and may throw HTTPError.
class ScriptedHTTPSession final : public HTTPSession {
public:
    using Handler = std::function<HTTPResponse(const HTTPRequest&)>;

    explicit ScriptedHTTPSession(Handler handler);

    // Throws CancellationError without calling the handler when `stop` is already requested. The body
    // is cut to the request's cap, as the real session cuts it.
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
    // The handler's body in one piece, announced with its length.
    void receive(const HTTPRequest& request, const HeadHandler& onHead, const DataHandler& onData,
                 std::stop_token stop) override;

    std::vector<HTTPRequest> requests() const;
    // The most sends that were running at one moment.
    std::size_t maxInFlight() const;

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 0;
};

} // namespace tarvish::testing
