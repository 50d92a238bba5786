// The platform's HTTP session against a real HTTPS server on loopback.
#include "Support/Eventually.h"
#include "Support/LoopbackHTTPSServer.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Support/Cancellation.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// Memory is overwritten as it is freed: libcurl is not instrumented, so a read of a freed handle inside it
// goes unreported, but it then reads these bytes instead of the handle's last values.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=1048576"; }
#endif

namespace tarvish {
namespace {

using testing::LoopbackHTTPSServer;
using testing::StandInReply;
using testing::StandInRequest;
using namespace std::chrono_literals;

StandInReply answer(std::string body, int status = 200, std::chrono::milliseconds delay = 0ms) {
    StandInReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.delay = delay;
    return reply;
}

TEST(HTTPSessionIntegration, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
    // Echoes what arrived, so one comparison covers method, path, header and body. The status 201
    // differs from the default 200 of answer(), which shows that the server's own status is passed
    // on.
    LoopbackHTTPSServer server([](const StandInRequest& request) {
        return answer(request.method + " " + request.path + " " + request.header("x-probe") + " " + request.body, 201);
    });
    auto session = HTTPSession::make(server.trustingConfiguration());

    HTTPRequest post;
    post.method = "POST";
    post.url = server.url("/v1/things");
    post.headers = {{"X-Probe", "seen"}, {"content-type", "application/json"}};
    post.body = std::string(5000, 'x'); // long enough that no "100 Continue" is awaited
    const HTTPResponse posted = session->send(post);
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.body, "POST /v1/things seen " + post.body);

    HTTPRequest get;
    get.url = server.url("/models");
    // The method is left unset and defaults to GET. The two spaces at the end surround an empty
    // probe header and an empty body: nothing of the POST before it leaks into this request on the
    // same session.
    EXPECT_EQ(session->send(get).body, "GET /models  ");
    EXPECT_EQ(server.requests().at(0).header("content-type"), "application/json");
}

TEST(HTTPSessionIntegration, RedirectIsTheResponseAndItsTargetIsNeverContacted) {
    LoopbackHTTPSServer server([](const StandInRequest& request) {
        if (request.path == "/elsewhere") return answer("followed");
        // A 307 asks the client to repeat the same method and body at the new place, so a session
        // that followed it would send the POST a second time and return "followed".
        StandInReply reply = answer("moved", 307);
        reply.headers = {{"Location", "/elsewhere"}};
        return reply;
    });
    auto session = HTTPSession::make(server.trustingConfiguration());
    HTTPRequest request;
    request.method = "POST";
    request.url = server.url("/v1/messages");
    request.body = "{}";
    const HTTPResponse response = session->send(request);
    EXPECT_EQ(response.status, 307);
    EXPECT_EQ(response.body, "moved");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1/messages");
}

TEST(HTTPSessionIntegration, AFollowingSessionReachesTheRedirectTargetWithTheRequestHeaders) {
    LoopbackHTTPSServer server(
        [](const StandInRequest& request) {
            if (request.path == "/moved") {
                StandInReply reply = answer("", 302);
                reply.headers = {{"Location", "https://mirror.test/target"}};
                return reply;
            }
            // Host and Range are echoed from the second request, which shows that the session took
            // the new host's name and still sent the caller's own header.
            StandInReply reply = answer(request.header("host") + " " + request.header("range"), 206);
            reply.headers = {{"Content-Range", "bytes 5-9/10"}};
            return reply;
        },
        {"mirror.test"});
    HTTPSession::Configuration following;
    following.followRedirects = true;
    auto session = HTTPSession::make(server.trustingConfiguration(following));
    HTTPRequest request;
    request.url = server.url("/moved");
    request.headers = {{"Range", "bytes=5-"}};

    std::vector<HTTPResponseHead> heads;
    std::string body;
    session->receive(request, [&](const HTTPResponseHead& head) { heads.push_back(head); },
                     [&](std::string_view piece) { body += piece; });
    ASSERT_EQ(heads.size(), 1u); // only the last response of the chain
    EXPECT_EQ(heads[0].status, 206);
    EXPECT_EQ(heads[0].header("content-range"), "bytes 5-9/10");
    // The length belongs to the final response: "mirror.test bytes=5-" is 20 bytes, while the 302
    // had an empty body.
    EXPECT_EQ(heads[0].expectedLength, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(body, "mirror.test bytes=5-");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/target");
}

TEST(HTTPSessionIntegration, AnExceptionOfTheBodyHandlerEndsTheTransferAndIsPassedOn) {
    // A body of 1 MiB is far more than libcurl hands over at once, so the handler throws while
    // most of the transfer is still to come.
    LoopbackHTTPSServer server([](const StandInRequest&) { return answer(std::string(1 << 20, 'x')); });
    auto session = HTTPSession::make(server.trustingConfiguration());
    HTTPRequest request;
    request.url = server.url("/big");
    // The exception must come out with its own type, not turned into an HTTPError. It cannot
    // simply unwind through libcurl, which is C code, so the session has to carry it past. Passing
    // nullptr leaves out the head handler.
    EXPECT_THROW(session->receive(request, nullptr, [](std::string_view) { throw std::range_error("full"); }),
                 std::range_error);
}

TEST(HTTPSessionIntegration, ServerOutsideTheTrustedAuthoritiesIsRefused) {
    LoopbackHTTPSServer server([](const StandInRequest&) { return answer("secret reply"); });
    LoopbackHTTPSServer other([](const StandInRequest&) { return answer(""); });
    // Trusting another server's authority is no better than trusting none of the test authorities.
    auto session = HTTPSession::make(other.trustingConfiguration());
    HTTPRequest request;
    request.url = server.url("/");
    try {
        session->send(request);
        FAIL() << "an untrusted certificate was accepted";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, HTTPError::Kind::secureConnectionFailed);
        EXPECT_FALSE(error.description().empty());
    }
    // The certificate is refused during the handshake, before any request is sent, so the server
    // never sees the path or the headers.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HTTPSessionIntegration, TimeoutOfTheRequestAndOfTheSessionEndTheTransfer) {
    // The reply takes 5 s, far longer than either limit of 300 ms, so the transfers can end only
    // by timing out.
    LoopbackHTTPSServer server([](const StandInRequest&) { return answer("late", 200, 5s); });
    HTTPRequest request;
    request.url = server.url("/slow");

    request.timeout = 300ms;
    auto session = HTTPSession::make(server.trustingConfiguration());
    try {
        session->send(request);
        FAIL() << "no timeout";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, HTTPError::Kind::timedOut);
    }

    // The session's bound caps a longer timeout of the request.
    HTTPSession::Configuration bounded;
    // The shorter of the two limits counts: 300 ms here against the 60 s of the request. In the
    // case above it was the request that set the short one.
    bounded.requestTimeout = 300ms;
    request.timeout = 60s;
    try {
        HTTPSession::make(server.trustingConfiguration(bounded))->send(request);
        FAIL() << "no timeout";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, HTTPError::Kind::timedOut);
    }
}

TEST(HTTPSessionIntegration, AnIdleLimitLetsALongTransferRunWhileBytesKeepComing) {
    // 12 pieces 150 ms apart: about 1.8 s in all, longer than the one-second limit.
    StandInReply slow = answer(std::string(12, 'x'));
    slow.trickle = StandInReply::Trickle{1, 150ms};
    // The handler refers to the reply instead of copying it, so the reply is declared before the
    // server and outlives it.
    LoopbackHTTPSServer server([&](const StandInRequest& request) {
        if (request.path == "/stalled") return answer("late", 200, 3s);
        return slow;
    });
    auto session = HTTPSession::make(server.trustingConfiguration());
    HTTPRequest request;
    request.url = server.url("/slow");
    request.timeout = 1s;

    std::string body;
    // Under this scope the limit applies to the gap between bytes. Each gap is about 150 ms, well
    // below 1 s, so the transfer of 1.8 s completes.
    request.timeoutScope = HTTPRequest::TimeoutScope::idle;
    session->receive(request, nullptr, [&](std::string_view piece) { body += piece; });
    EXPECT_EQ(body, slow.body);

    // The same request and the same reply, but now the second counts from start to end, and the
    // transfer is cut with part of the body still to come.
    request.timeoutScope = HTTPRequest::TimeoutScope::whole;
    EXPECT_THROW(session->receive(request, nullptr, [](std::string_view) {}), HTTPError);

    // No byte comes for 3 s, so the idle limit of 1 s has to cover the wait for the start of the
    // reply as well as pauses within it.
    request.url = server.url("/stalled");
    request.timeoutScope = HTTPRequest::TimeoutScope::idle;
    try {
        session->receive(request, nullptr, [](std::string_view) {});
        FAIL() << "a stalled transfer was not cut";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, HTTPError::Kind::timedOut);
    }
}

// A capped request takes at most its cap of the body, whole below it; a page that never ends is cut too.
TEST(HTTPSessionIntegration, ACappedBodyStopsAtItsCap) {
    LoopbackHTTPSServer server([](const StandInRequest& request) {
        StandInReply reply = answer(std::string(1000, 'b'));
        reply.contentType = "text/plain";
        // An endless reply never finishes by itself, so that case returns only if the session ends
        // the transfer at the cap.
        reply.endless = request.path == "/endless";
        return reply;
    });
    auto session = HTTPSession::make(server.trustingConfiguration());
    // The cap is tried above the body's 1000 bytes, equal to it and below it, then on the endless
    // page. The body must have exactly the expected length, so a piece that crosses the cap is cut
    // to fit, neither dropped nor kept whole. Reaching the cap is no error: send() returns
    // normally with the status and the content type.
    struct Case {
        const char* path;
        std::size_t cap;
        std::size_t expected;
    } cases[] = {{"/short", 4096, 1000}, {"/short", 1000, 1000}, {"/short", 10, 10}, {"/endless", 3'000'000, 3'000'000}};
    for (const Case& c : cases) {
        HTTPRequest request;
        request.url = server.url(c.path);
        request.maxBodyBytes = c.cap;
        const HTTPResponse response = session->send(request);
        EXPECT_EQ(response.status, 200) << c.path << " " << c.cap;
        EXPECT_EQ(response.body, std::string(c.expected, 'b')) << c.path << " " << c.cap;
        EXPECT_EQ(response.contentType, "text/plain") << c.path << " " << c.cap;
    }
}

TEST(HTTPSessionIntegration, AResponseWithoutABodyStillHasItsHead) {
    // These statuses are responses like any other: receive() reports them through the head and
    // does not throw.
    for (const int status : {404, 416, 503}) {
        LoopbackHTTPSServer server([&](const StandInRequest&) {
            StandInReply reply = answer("", status);
            reply.headers = {{"Content-Range", "bytes */10"}};
            return reply;
        });
        std::vector<HTTPResponseHead> heads;
        HTTPRequest request;
        request.url = server.url("/model.onnx");
        // The head cannot wait for the first piece of the body, since none comes here; it has to
        // be delivered by the end of the transfer at the latest.
        HTTPSession::make(server.trustingConfiguration())
            ->receive(request, [&](const HTTPResponseHead& head) { heads.push_back(head); },
                      [](std::string_view) { FAIL() << "no body was sent"; });
        ASSERT_EQ(heads.size(), 1u) << status;
        EXPECT_EQ(heads[0].status, status);
        // Zero is a known length.
        EXPECT_EQ(heads[0].expectedLength, 0);
        EXPECT_EQ(heads[0].header("content-range"), "bytes */10");
    }
}

TEST(HTTPSessionIntegration, TransfersToOneHostBeyondTheLimitWait) {
    // The delay keeps each request open long enough for others to overlap it. Without it the
    // transfers might finish one after another and never reach the limit.
    LoopbackHTTPSServer server([](const StandInRequest&) { return answer("ok", 200, 100ms); });
    HTTPSession::Configuration limited;
    limited.maxConnectionsPerHost = 2;
    auto session = HTTPSession::make(server.trustingConfiguration(limited));
    std::vector<std::future<int>> sends;
    // The tasks use the session by reference. The futures are declared after it, so on an early
    // exit they are destroyed first, and a future from std::async waits for its task.
    for (int i = 0; i < 6; ++i)
        sends.push_back(std::async(std::launch::async, [&] {
            HTTPRequest request;
            request.url = server.url("/");
            return session->send(request).status;
        }));
    for (auto& send : sends) EXPECT_EQ(send.get(), 200);
    EXPECT_EQ(server.requests().size(), 6u);
    // Exactly two: more would break the limit, and fewer would mean that the session does not use
    // the connections it is allowed. Six requests of 100 ms in pairs take at least 300 ms.
    EXPECT_EQ(server.maxInFlight(), 2u);
}

// The idle clock starts with the transfer: a wait for a connection slot is not idleness.
TEST(HTTPSessionIntegration, ATransferWaitingForAConnectionSlotIsNotCutForIdleness) {
    LoopbackHTTPSServer server([](const StandInRequest& request) {
        return request.path == "/first" ? answer("first", 200, 3s) : answer("second");
    });
    HTTPSession::Configuration single;
    single.maxConnectionsPerHost = 1;
    auto session = HTTPSession::make(server.trustingConfiguration(single));
    auto first = std::async(std::launch::async, [&] {
        HTTPRequest request;
        request.url = server.url("/first");
        return session->send(request).body;
    });
    // The first transfer must hold the single slot before the second is sent. Otherwise the second
    // could go out at once, and the test would pass without any waiting.
    ASSERT_TRUE(testing::eventually([&] { return !server.requests().empty(); }));

    HTTPRequest queued;
    queued.url = server.url("/second");
    queued.timeout = 1s; // a third of the wait for the slot
    queued.timeoutScope = HTTPRequest::TimeoutScope::idle;
    std::string body;
    EXPECT_NO_THROW(session->receive(queued, nullptr, [&](std::string_view piece) { body += piece; }));
    EXPECT_EQ(body, "second");
    EXPECT_EQ(first.get(), "first");
}

TEST(HTTPSessionIntegration, StoppingEndsARunningAndAWaitingTransfer) {
    // A promise can be set only once, which fits here because a single request may reach the
    // server.
    std::promise<void> arrived;
    LoopbackHTTPSServer server([&](const StandInRequest&) {
        arrived.set_value();
        return answer("late", 200, 10s);
    });
    HTTPSession::Configuration single;
    single.maxConnectionsPerHost = 1;
    auto session = HTTPSession::make(server.trustingConfiguration(single));
    HTTPRequest request;
    request.url = server.url("/");

    std::stop_source running, waiting;
    auto first = std::async(std::launch::async, [&] { session->send(request, running.get_token()); });
    // From here on the first transfer occupies the only slot, so the second has to wait for it.
    arrived.get_future().wait();
    auto second = std::async(std::launch::async, [&] { session->send(request, waiting.get_token()); });
    // The waiting transfer is stopped first, while the slot is still taken. In the other order the
    // freed slot could let the second request out to the server. It makes no difference whether
    // its thread has already reached send(): a stop requested earlier still ends it.
    waiting.request_stop();
    EXPECT_THROW(second.get(), CancellationError);
    running.request_stop();
    // The reply is held back for 10 s, so the stop has to break into a transfer that is waiting
    // for its server.
    EXPECT_THROW(first.get(), CancellationError);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HTTPSessionIntegration, ConnectionsForAHostCanBeSentToTheStandIn) {
    LoopbackHTTPSServer server([](const StandInRequest& request) { return answer(request.header("host")); },
                               {"api.example.test"});
    auto session = HTTPSession::make(server.trustingConfiguration());
    HTTPRequest request;
    request.url = "https://api.example.test/v1/models";
    EXPECT_EQ(session->send(request).body, "api.example.test");
}

} // namespace
} // namespace tarvish
