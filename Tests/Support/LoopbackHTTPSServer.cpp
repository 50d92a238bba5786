// <httplib.h> pulls in <resolv.h>, whose macros clash with other system headers: it stays alone in this
// translation unit.
#include "Support/LoopbackHTTPSServer.h"

#include "Support/TemporaryFolder.h"
#include "Support/TestCertificates.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarvish::testing {

std::string StandInRequest::header(const std::string& lowercaseName) const {
    auto found = headers.find(lowercaseName);
    return found == headers.end() ? std::string() : found->second;
}

// The order of the members matters: the certificates are made in the folder and the server loads
// them, so each must be constructed after the one it needs. Destruction runs the other way, and
// the folder goes last.
struct LoopbackHTTPSServer::Running {
    TemporaryFolder folder;
    TestCertificates certificates;
    std::vector<std::string> hostNames;
    httplib::SSLServer server;
    int port = 0;
    std::thread listener;

    // Guards the members below it, which the pool threads share with the test's thread.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    Handler handler;
    std::vector<StandInRequest> requests;
    std::size_t inFlight = 0;
    std::size_t maxInFlight = 0;

    // `certificates` is declared before `hostNames`, so the names are used for the certificate
    // before they are moved away.
    Running(Handler handler, std::vector<std::string> names)
        : certificates(TestCertificates::make(folder.path(), names)), hostNames(std::move(names)),
          server(certificates.certificate.c_str(), certificates.privateKey.c_str()), handler(std::move(handler)) {}

    // Runs on several pool threads at once. It records the request, asks the handler, waits out
    // the delay and then picks one way to send the body: endless wins over trickle, trickle over
    // cutAfter, and otherwise the body goes out whole.
    void serve(const httplib::Request& received, httplib::Response& response) {
        // The handler answers a "Range" itself (or ignores it, like a server without range support):
        // the library must not cut the reply again.
        const_cast<httplib::Request&>(received).ranges.clear();
        StandInRequest request{received.method, received.path, {}, received.body};
        for (const auto& [name, value] : received.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            request.headers[lower] = value;
        }
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            maxInFlight = std::max(maxInFlight, ++inFlight);
            // Copied under the lock but called outside it, so handlers can run in parallel and may
            // themselves use setHandler or requests without a deadlock.
            current = handler;
        }
        StandInReply reply = current(request);
        {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so delayed replies do not hold up other requests, and a
            // stop ends it early. The request counts as in flight during the delay, but not while
            // its body is sent.
            stopped.wait_for(lock, reply.delay, [&] { return stopping; });
            --inFlight;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.endless) {
            response.set_chunked_content_provider(
                reply.contentType, [this, body = std::move(reply.body)](std::size_t, httplib::DataSink& sink) {
                    // A failed write means that the client has gone; returning false ends the
                    // reply. Otherwise it goes on until the server stops.
                    if (!sink.write(body.data(), body.size())) return false;
                    std::lock_guard lock(mutex);
                    return !stopping;
                });
            return;
        }
        if (reply.trickle) {
            // Read before the body is moved into the lambda, where it would no longer be available
            // for the announced length.
            const std::size_t length = reply.body.size();
            response.set_content_provider(
                length, reply.contentType.c_str(),
                [this, body = std::move(reply.body), trickle = *reply.trickle](std::size_t offset, std::size_t,
                                                                               httplib::DataSink& sink) {
                    // The library calls again with the next offset until the length is reached: 10
                    // bytes in pieces of 4 go out as 4, 4 and 2 at offsets 0, 4 and 8.
                    sink.write(body.data() + offset, std::min(trickle.bytes, body.size() - offset));
                    std::unique_lock lock(mutex);
                    // wait_for gives the predicate's value: false after a normal pause, which
                    // continues the reply, and true on a stop, which breaks it off.
                    return !stopped.wait_for(lock, trickle.pause, [&] { return stopping; });
                });
            return;
        }
        if (!reply.cutAfter) {
            response.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        // A cut beyond the end is limited to the body, so cutting 40 bytes after 100 sends all 40.
        const std::size_t cut = std::min(*reply.cutAfter, reply.body.size());
        const std::size_t length = reply.body.size();
        response.set_content_provider(
            length, reply.contentType.c_str(),
            [body = std::move(reply.body), cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The check keeps the unsigned subtraction from wrapping around.
                if (offset < cut) sink.write(body.data() + offset, cut - offset);
                return false; // the connection closes short of the announced length
            });
    }
};

LoopbackHTTPSServer::LoopbackHTTPSServer(Handler handler, std::vector<std::string> hostNames)
    : running_(std::make_unique<Running>(std::move(handler), std::move(hostNames))) {
    Running& running = *running_;
    if (!running.server.is_valid()) throw std::runtime_error("the stand-in cannot use its certificate");
    // The server owns the queue it gets here. Sixteen threads bound how many requests can be
    // handled at once, and so what maxInFlight can reach.
    running.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // An idle kept-alive connection occupies a pool thread, so a short timeout frees it soon and
    // keeps stopping quick.
    running.server.set_keep_alive_timeout(1);
    running.server.set_tcp_nodelay(true); // no wait for an acknowledgement between the parts of a reply
    auto serve = [&running](const httplib::Request& request, httplib::Response& response) {
        running.serve(request, response);
    };
    running.server.Get(".*", serve);
    running.server.Post(".*", serve);
    // Binding comes before the listener thread starts, so the port chosen by the system is known
    // by the time the constructor returns.
    running.port = running.server.bind_to_any_port("127.0.0.1");
    if (running.port <= 0) throw std::runtime_error("the stand-in cannot listen");
    running.listener = std::thread([&running] { running.server.listen_after_bind(); });
    // A stop before the listener runs would be lost, and the listener would never end.
    while (!running.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the mutex so that no waiting reply misses it, and the notification cuts
// delays and pauses short. The join must come before `running_` is destroyed, because the pool
// threads still use it until then.
LoopbackHTTPSServer::~LoopbackHTTPSServer() {
    {
        std::lock_guard lock(running_->mutex);
        running_->stopping = true;
    }
    running_->stopped.notify_all();
    running_->server.stop();
    running_->listener.join();
}

int LoopbackHTTPSServer::port() const { return running_->port; }

std::string LoopbackHTTPSServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(running_->port) + std::string(path);
}

const std::filesystem::path& LoopbackHTTPSServer::certificateAuthority() const {
    return running_->certificates.authority;
}

HTTPSession::Configuration LoopbackHTTPSServer::trustingConfiguration(HTTPSession::Configuration base) const {
    base.trustedCertificates = running_->certificates.authority;
    for (const std::string& host : running_->hostNames)
        base.connectTo.emplace_back(host + ":443", "127.0.0.1:" + std::to_string(running_->port));
    return base;
}

void LoopbackHTTPSServer::setHandler(Handler handler) {
    std::lock_guard lock(running_->mutex);
    running_->handler = std::move(handler);
}

// Returns a copy made under the lock, so the caller can go through it while more requests arrive.
std::vector<StandInRequest> LoopbackHTTPSServer::requests() const {
    std::lock_guard lock(running_->mutex);
    return running_->requests;
}

std::size_t LoopbackHTTPSServer::maxInFlight() const {
    std::lock_guard lock(running_->mutex);
    return running_->maxInFlight;
}

} // namespace tarvish::testing
