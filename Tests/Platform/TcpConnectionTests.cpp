// The platform's TCP on loopback: a listener, an outgoing connection and the connection it accepts.
#include "Support/EventJournal.h"
#include "TarvishCore/Platform/NetworkConnection.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using State = NetworkConnection::State;
using Journal = tarvish::testing::EventJournal;

// The words go into the journal and the tests spell them out in their waits, so a word changed
// here must be changed there too.
std::string describe(State state) {
    switch (state) {
    case State::preparing: return "preparing";
    case State::ready: return "ready";
    case State::failed: return "failed";
    case State::cancelled: return "cancelled";
    }
    return "?";
}

// The journal is captured by reference and must outlive the connection; the side is copied. A
// state with an error text gives "client failed: Connection refused", one without gives "client
// ready".
NetworkConnection::StateHandler recordStates(Journal& journal, const std::string& side) {
    return [&journal, side](State state, const std::string& error) {
        journal.add(side + " " + describe(state) + (error.empty() ? "" : ": " + error));
    };
}

// A read of more than 64 bytes is journaled by its size, so a mebibyte becomes "server read
// 1048576 bytes" while "hello" stands as it is. A read that brings nothing and no error leaves
// "server read " with the space at its end.
NetworkConnection::ReceiveHandler recordRead(Journal& journal, const std::string& side) {
    return [&journal, side](NetworkConnection::Received received) {
        journal.add(side + " read " + (received.error ? "error: " + *received.error : received.bytes.size() > 64
                                                                                        ? std::to_string(received.bytes.size()) + " bytes"
                                                                                        : received.bytes));
    };
}

// Each test starts with an established connection: SetUp returns only after both ends have
// reported ready. The handlers run on one queue and write to the journal, which the test thread
// waits on.
class LoopbackTcp : public ::testing::Test {
protected:
    void SetUp() override {
        listener = Network::listen({.noDelay = true, .keepAliveIdleSeconds = 5});
        listener->start(queue, [this](std::shared_ptr<NetworkConnection> connection) {
            // Stored before the start, so once "server ready" is in the journal, serverSide() has
            // a connection to return.
            accepted = std::move(connection);
            accepted->start(queue, recordStates(journal, "server"));
        });
        client = Network::connect({"127.0.0.1", listener->port()}, {.noDelay = true, .keepAliveIdleSeconds = {}});
        client->start(queue, recordStates(journal, "client"));
        ASSERT_TRUE(journal.waitFor("client ready"));
        ASSERT_TRUE(journal.waitFor("server ready"));
    }

    void TearDown() override {
        // The listener goes first, so that no further connection replaces the accepted one while
        // the ends are being cancelled.
        listener->cancel();
        client->cancel();
        queue.sync([this] {
            // Still null when SetUp gave up before a connection came in.
            if (accepted) accepted->cancel();
        });
    }

    // Copies the pointer on the queue, where the accept handler writes it. The caller then shares
    // ownership and may use the copy from the test thread.
    std::shared_ptr<NetworkConnection> serverSide() {
        std::shared_ptr<NetworkConnection> connection;
        queue.sync([&] { connection = accepted; });
        return connection;
    }

    // Members are destroyed in reverse order, so the connections and the listener let go before
    // the queue and the journal that their handlers use.
    Journal journal;
    SerialQueue queue{"corvane.test.tcp"};
    std::unique_ptr<NetworkListener> listener;
    std::shared_ptr<NetworkConnection> client;
    std::shared_ptr<NetworkConnection> accepted; // touched on the queue only
};

TEST_F(LoopbackTcp, ReadsExactlyTheCountAskedForInBothDirections) {
    auto server = serverSide();
    const std::string big(1 << 20, 'z');
    client->send("hello");
    client->send(big);
    // The big block follows "hello" in the same stream; asking for 5 bytes must leave all of it
    // for the next read.
    queue.sync([&] { server->receive(5, recordRead(journal, "server")); });
    ASSERT_TRUE(journal.waitFor("server read hello"));
    // A mebibyte may arrive in many pieces, yet it has to come as one read of the full 1 << 20 =
    // 1048576 bytes.
    queue.sync([&] { server->receive(big.size(), recordRead(journal, "server")); });
    ASSERT_TRUE(journal.waitFor("server read 1048576 bytes"));

    // A read asked for before its bytes arrive waits for them.
    queue.sync([&] { client->receive(3, recordRead(journal, "client")); });
    server->send("a");
    // Gives "a" time to arrive alone. A read that completed early would journal "client read a",
    // and "client read abc" would not follow.
    std::this_thread::sleep_for(50ms);
    server->send("bc");
    ASSERT_TRUE(journal.waitFor("client read abc"));
}

TEST_F(LoopbackTcp, ReadingSomeTakesWhatHasArrivedUpToTheMaximum) {
    auto server = serverSide();
    client->send("GET / HTTP/1.1");
    // Gives the whole text time to arrive, since a read of some bytes completes with whatever is
    // there.
    std::this_thread::sleep_for(50ms);
    queue.sync([&] { server->receiveSome(16384, recordRead(journal, "server")); });
    ASSERT_TRUE(journal.waitFor("server read GET / HTTP/1.1"));
    client->send("0123456789");
    std::this_thread::sleep_for(50ms);
    // Of the ten bytes the maximum of 4 lets through "0123". The other six stay for the next read,
    // which completes with them although it allows 100.
    queue.sync([&] { server->receiveSome(4, recordRead(journal, "server")); });
    ASSERT_TRUE(journal.waitFor("server read 0123"));
    queue.sync([&] { server->receiveSome(100, recordRead(journal, "server")); });
    ASSERT_TRUE(journal.waitFor("server read 456789"));
}

TEST_F(LoopbackTcp, APeerThatEndsTheStreamGivesAShortRead) {
    auto server = serverSide();
    server->send("par");
    // Four bytes are asked for but only three come before the stream ends, so the read completes
    // with "par" rather than with an error.
    queue.sync([&] { client->receive(4, recordRead(journal, "client")); });
    server->cancel();
    ASSERT_TRUE(journal.waitFor("server cancelled"));
    ASSERT_TRUE(journal.waitFor("client read par"));
    // Once the stream has ended, a further read completes at once with no bytes and no error,
    // hence the entry with nothing after "read ".
    queue.sync([&] { client->receive(4, recordRead(journal, "client")); });
    ASSERT_TRUE(journal.waitFor("client read "));
}

TEST_F(LoopbackTcp, CancelReportsCancelledAndAWaitingReadNeverCompletes) {
    queue.sync([&] { client->receive(4, recordRead(journal, "client")); });
    client->cancel();
    // A second cancel is harmless and adds no second entry, which the count below checks.
    client->cancel();
    ASSERT_TRUE(journal.waitFor("client cancelled"));
    // An empty block that waits its turn: handlers queued before it have run by the time the
    // journal is copied.
    queue.sync([] {});
    const auto events = journal.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "client cancelled"), 1);
    // Searching backwards from position 0 matches only at the start, so npos means that the entry
    // is not a read by the client.
    for (const auto& event : events) EXPECT_EQ(event.rfind("client read ", 0), std::string::npos) << event;
}

TEST(Tcp, ConnectingToAClosedPortFailsWithTheSystemText) {
    std::uint16_t port;
    {
        // Borrows a free port number; the listener is destroyed at the end of the block, which
        // leaves a port that nothing listens on.
        auto probe = Network::listen({});
        port = probe->port();
    }
    Journal journal;
    SerialQueue queue{"corvane.test.tcp"};
    auto client = Network::connect({"127.0.0.1", port}, {});
    client->start(queue, recordStates(journal, "client"));
    ASSERT_TRUE(journal.waitFor("client failed: Connection refused"));
    // Even a connection that is refused reports preparing first.
    EXPECT_EQ(journal.events().front(), "client preparing");
    client->cancel();
    ASSERT_TRUE(journal.waitFor("client cancelled"));
}

TEST(Tcp, APortInUseCannotBeListenedOn) {
    auto first = Network::listen({});
    try {
        Network::listen({}, first->port());
        // Reached only if the second listen did not throw.
        FAIL() << "a second listener on port " << first->port();
    } catch (const NetworkError& error) {
        EXPECT_STREQ(error.what(), "Address already in use");
    }
}

// Whether something accepts TCP connections at the numeric `host` and `port`, asked with a plain
// blocking socket.
bool accepts(const char* host, std::uint16_t port) {
    addrinfo hints{};
    // Numeric addresses only, so no name lookup can delay or change the answer.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* address = nullptr;
    if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &address) != 0) return false;
    const int probe = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // False covers both a refused connection and a machine that cannot make a socket of this
    // family, as with "::1" where IPv6 is off.
    const bool connected = probe >= 0 && ::connect(probe, address->ai_addr, address->ai_addrlen) == 0;
    if (probe >= 0) ::close(probe);
    ::freeaddrinfo(address);
    return connected;
}

// The first address of this machine that is not a loopback address, if it has one.
std::optional<std::string> outwardAddress() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        // An interface may come without an address, so the null check has to stand before the
        // family is read. Only IPv4 counts.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(interfaces);
    return found;
}

TEST(Tcp, ALoopbackListenerIsReachableOnlyFromThisMachine) {
    auto listener = Network::listen({}, 0, ListenerScope::loopback);
    SerialQueue queue{"corvane.test.tcp"};
    // A completed handshake is all that accepts() asks about, so the connections are dropped as
    // they come.
    listener->start(queue, [](std::shared_ptr<NetworkConnection> connection) { connection->cancel(); });
    EXPECT_TRUE(accepts("127.0.0.1", listener->port()));
    EXPECT_FALSE(accepts("::1", listener->port()));
    // On a machine with nothing but loopback this part is skipped.
    if (const auto address = outwardAddress()) {
        EXPECT_FALSE(accepts(address->c_str(), listener->port())) << *address;
    }
    listener->cancel();
}

TEST(Tcp, ACancelledListenerAcceptsNoMore) {
    Journal journal;
    SerialQueue queue{"corvane.test.tcp"};
    auto listener = Network::listen({});
    listener->start(queue, [&](std::shared_ptr<NetworkConnection>) { journal.add("accepted"); });
    listener->cancel();
    auto client = Network::connect({"127.0.0.1", listener->port()}, {});
    client->start(queue, recordStates(journal, "client"));
    // Time for a wrongly accepted connection to show up; the client's own outcome is left open and
    // only "accepted" is ruled out.
    std::this_thread::sleep_for(100ms);
    queue.sync([] {});
    for (const auto& event : journal.events()) EXPECT_NE(event, "accepted");
    client->cancel();
    ASSERT_TRUE(journal.waitFor("client cancelled"));
}

void connectToLoopback(int socket, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// A plain socket connected to the loopback port.
int rawConnection(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connectToLoopback(socket, port);
    return socket;
}

// Out of file descriptors the listener cannot take a caller in: it turns the caller away (closes it)
// rather than trying again at once for ever, and serves again once descriptors are free.
TEST(Tcp, AListenerOutOfDescriptorsTurnsTheCallerAwayAndGoesOn) {
    Journal journal;
    SerialQueue queue{"corvane.test.tcp"};
    auto listener = Network::listen({}, 0, ListenerScope::loopback);
    listener->start(queue, [&](std::shared_ptr<NetworkConnection> connection) {
        journal.add("accepted");
        connection->cancel();
    });
    // Made before the descriptors run out, and connected only after: the listener never gets to take
    // this caller in before then.
    const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // dup returns the lowest free number, and closing it frees it again. If that is 20, the limit
    // becomes 36 and the numbers 20 to 35 are the most that remain to be filled.
    const int lowestFree = ::dup(caller);
    ::close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filling;
    // Opens until it fails, which leaves no descriptor for the listener to accept with.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filling.push_back(fd);
    // Needs no new descriptor. The kernel completes the handshake from the listen backlog, so this
    // succeeds before the listener accepts.
    connectToLoopback(caller, listener->port());

    pollfd closed{caller, POLLIN, 0};
    // Being closed by the other side makes the socket readable; five seconds without that means
    // the caller was left hanging.
    const bool turnedAway = ::poll(&closed, 1, 5000) == 1;
    char byte = 0;
    // 0 is an orderly end and -1 a reset; either way the caller was turned away.
    const bool ended = turnedAway && ::recv(caller, &byte, 1, 0) <= 0;

    // Descriptors and limit are given back before the expectations, so that a failure there does
    // not starve the tests that follow.
    for (const int fd : filling) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(caller);
    EXPECT_TRUE(ended) << "the caller was left waiting";
    EXPECT_TRUE(journal.events().empty()) << "taken in before the descriptors ran out";
    // With descriptors free again, the same listener must take in a new caller.
    const int next = rawConnection(listener->port());
    EXPECT_TRUE(journal.waitFor("accepted"));
    ::close(next);
    listener->cancel();
}

} // namespace
} // namespace tarvish
