/*
 * Answers HTTP requests from a function of the test, on the calling thread. receive() goes through
 * send(), so both record the request, count as in flight and obey the body cap in the same way.
 * The mutex guards the record and the counters but is not held while the handler runs, so sends
 * from several threads can overlap and be counted.
 */
#include "Support/ScriptedHTTPSession.h"

#include "TarvishCore/Support/Cancellation.h"

#include <algorithm>

namespace tarvish::testing {

ScriptedHTTPSession::ScriptedHTTPSession(Handler handler) : handler_(std::move(handler)) {}

HTTPResponse ScriptedHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    }
    // Counts the send out in a destructor, so that a handler that throws does not leave inFlight_
    // too high.
    struct Leaving {
        ScriptedHTTPSession& session;
        ~Leaving() {
            std::lock_guard lock(session.mutex_);
            --session.inFlight_;
        }
    } leaving{*this};
    HTTPResponse response = handler_(request);
    if (request.maxBodyBytes && response.body.size() > *request.maxBodyBytes) response.body.resize(*request.maxBodyBytes);
    return response;
}

void ScriptedHTTPSession::receive(const HTTPRequest& request, const HeadHandler& onHead, const DataHandler& onData,
                                  std::stop_token stop) {
    const HTTPResponse response = send(request, std::move(stop));
    HTTPResponseHead head;
    head.status = response.status;
    // The length after the cut: a body of 25 bytes under a cap of 10 is announced as 10.
    head.expectedLength = static_cast<std::int64_t>(response.body.size());
    if (onHead) onHead(head);
    if (!response.body.empty()) onData(response.body);
}

std::vector<HTTPRequest> ScriptedHTTPSession::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedHTTPSession::maxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

} // namespace tarvish::testing
