#pragma once

#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

struct NetworkEndpoint {
    std::string host; // a name or a numeric address
    std::uint16_t port = 0;
};

// The TCP settings of a connection, or of every connection a listener accepts.
struct NetworkParameters {
    bool noDelay = false;                     // Nagle's algorithm off
    std::optional<int> keepAliveIdleSeconds;  // keep-alive on, first probe after this idle time
};

// A listener that cannot be set up. The description is the system's text for the cause.
struct NetworkError : UserFacingError {
    using UserFacingError::UserFacingError;
};

// One TCP connection. Every state change and every read completion is delivered on the executor the
// connection was started on, one after another in the order they happened.
class NetworkConnection {
public:
    enum class State { preparing, ready, failed, cancelled };
    // `error` is the system's text of the failure with `failed`, and empty otherwise.
    using StateHandler = std::function<void(State state, const std::string& error)>;

    // What one read gave: the bytes asked for, fewer when the peer ended the stream first, or an error.
    struct Received {
        std::string bytes;
        std::optional<std::string> error;
    };
    using ReceiveHandler = std::function<void(Received received)>;

    virtual ~NetworkConnection() = default;

    // Connects (an outgoing connection) or takes up the accepted one and reports its states. Once only.
    virtual void start(Executor& queue, StateHandler handler) = 0;
    // Reads exactly `count` bytes; one read at a time, started from the connection's executor. A read
    // asked for before the connection is ready waits for it.
    virtual void receive(std::size_t count, ReceiveHandler handler) = 0;
    // Like receive(), but completes with whatever has arrived once there is at least one byte, up to
    // `maximum` (fewer at the end of the stream, none when it ended before a byte came).
    virtual void receiveSome(std::size_t maximum, ReceiveHandler handler) = 0;
    // Writes the bytes after those sent before. Write failures are not reported: a broken connection
    // shows up in its reads or its state.
    virtual void send(std::string bytes) = 0;
    // Ends the connection, from any thread, after writing what was sent before as far as the system takes
    // it without waiting. `cancelled` is then reported, and no read completes after it.
    virtual void cancel() = 0;
    // The numeric address of the other end, when known.
    virtual std::string peerAddress() const { return {}; }
};

// Where a listener accepts connections from.
enum class ListenerScope {
    allInterfaces,
    loopback, // 127.0.0.1 only: connections from this machine
};

// Accepts TCP connections on a port.
class NetworkListener {
public:
    // The new connection is not started yet.
    using ConnectionHandler = std::function<void(std::shared_ptr<NetworkConnection> connection)>;
    // The listener has stopped for good.
    using FailureHandler = std::function<void(const NetworkError& error)>;

    virtual ~NetworkListener() = default;
    virtual std::uint16_t port() const = 0;
    // Delivers each accepted connection on `queue`, and `failed` (when given) there if the listener
    // stops on an error. Once only.
    virtual void start(Executor& queue, ConnectionHandler handler, FailureHandler failed = nullptr) = 0;
    // Stops accepting, from any thread; connections already delivered go on.
    virtual void cancel() = 0;
};

// The platform's TCP, made by its implementation.
namespace Network {

// A connection to `endpoint`, not started yet.
std::shared_ptr<NetworkConnection> connect(const NetworkEndpoint& endpoint, const NetworkParameters& parameters);
// Listens on `port` (0: any free port). Throws NetworkError when the port cannot be had.
std::unique_ptr<NetworkListener> listen(const NetworkParameters& parameters, std::uint16_t port = 0,
                                        ListenerScope scope = ListenerScope::allInterfaces);

} // namespace Network

} // namespace tarvish
