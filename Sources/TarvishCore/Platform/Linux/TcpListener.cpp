/*
 * Accepts TCP callers on a thread of its own and posts each to the executor as a TcpConnection.
 * The constructor binds and listens, so the port is known before start(). The thread then polls
 * the socket together with a waker that cancel() signals. It returns 0 after a cancel or an errno
 * value that ends accepting, which start() turns into a failure callback. Shortages of descriptors
 * or memory do not end it.
 */
#include "TarvishCore/Platform/Linux/TcpListener.h"

#include "TarvishCore/Platform/Linux/TcpConnection.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvish {

namespace {

// A socket bound to `port` of every interface, or of the IPv4 loopback address, or -1 with errno set.
int boundSocket(std::uint16_t port, ListenerScope scope) {
    const int on = 1;
    const int off = 0;
    const bool loopback = scope == ListenerScope::loopback;
    // Switching IPV6_V6ONLY off lets this one socket take IPv4 callers too, as mapped addresses.
    // If it cannot be created or bound, the IPv4 socket below is tried.
    int listening = loopback ? -1 : ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening >= 0) {
        ::setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return listening;
        ::close(listening);
    }
    // Without IPv6, or for the loopback address, the listener serves IPv4 only.
    listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening < 0) return -1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return listening;
    // close() may change errno, which the caller reads to explain the failure.
    const int error = errno;
    ::close(listening);
    errno = error;
    return -1;
}

constexpr int pauseMilliseconds = 100;

// A descriptor held back for the moment the process has no other.
int spareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Asks the socket instead of repeating the requested port: binding to port 0 lets the system
// choose one.
std::uint16_t boundPort(int listening) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

TcpListener::TcpListener(NetworkParameters parameters, std::uint16_t port, ListenerScope scope)
    : parameters_(parameters) {
    socket_ = boundSocket(port, scope);
    if (socket_ < 0 || ::listen(socket_, SOMAXCONN) != 0) {
        const int error = errno;
        // The destructor does not run for a constructor that throws, so the socket is closed here,
        // after its error has been saved.
        if (socket_ >= 0) ::close(socket_);
        throw NetworkError(TcpSockets::errorText(error));
    }
    port_ = boundPort(socket_);
    spare_ = spareDescriptor();
}

TcpListener::~TcpListener() {
    cancel();
    // Joined before the descriptors are closed, because the thread polls and accepts on them until
    // it ends.
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
    if (spare_ >= 0) ::close(spare_);
}

void TcpListener::start(Executor& queue, ConnectionHandler handler, FailureHandler failed) {
    // The executor is captured by reference and must outlive the thread. Call this once: assigning
    // over a joinable std::thread ends the program.
    thread_ = std::thread([this, &queue, handler = std::move(handler), failed = std::move(failed)] {
        const int error = run(queue, handler);
        if (error != 0 && failed) queue.post([failed, error] { failed(NetworkError(TcpSockets::errorText(error))); });
    });
}

void TcpListener::cancel() {
    if (cancelled_.exchange(true)) return;
    waker_.wake();
}

int TcpListener::run(Executor& queue, const ConnectionHandler& handler) {
    pollfd waits[2] = {{waker_.fd(), POLLIN, 0}, {socket_, POLLIN, 0}};
    while (!cancelled_) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR || errno == ENOMEM) continue;
            return errno;
        }
        if (waits[0].revents) waker_.drain();
        if (cancelled_) break;
        if (waits[1].revents & (POLLERR | POLLNVAL)) return EBADF;
        if (!(waits[1].revents & POLLIN)) continue;
        const int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            std::shared_ptr<NetworkConnection> connection = std::make_shared<TcpConnection>(accepted, parameters_);
            // The connection owns the accepted socket, so if the handler keeps no reference the
            // socket closes with the task. The handler is copied, since later callers need it too.
            queue.post([handler, connection] { handler(connection); });
            continue;
        }
        switch (errno) {
        case EMFILE:
        case ENFILE:
            // The caller left in the backlog keeps the socket readable, so going straight back to
            // poll() would spin.
            turnAway();
            break;
        case ENOBUFS:
        case ENOMEM:
            pause();
            break;
        case EBADF:
        case EFAULT:
        case EINVAL:
        case ENOTSOCK:
        case EOPNOTSUPP:
            return errno;
        default:
            break; // the caller left before it was accepted
        }
    }
    return 0;
}

// Closing the spare frees one descriptor for the accept. The caller is closed before the spare is
// reopened, so that its descriptor can serve again. If another thread takes it first, spare_
// becomes -1 and the next shortage only pauses.
void TcpListener::turnAway() {
    if (spare_ < 0) return pause();
    ::close(spare_);
    const int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) ::close(accepted);
    spare_ = spareDescriptor();
    if (accepted < 0) pause();
}

void TcpListener::pause() {
    // The waker is not drained here, so a cancel during the pause also ends the next poll in
    // run().
    pollfd wake{waker_.fd(), POLLIN, 0};
    ::poll(&wake, 1, pauseMilliseconds);
}

namespace Network {

std::unique_ptr<NetworkListener> listen(const NetworkParameters& parameters, std::uint16_t port, ListenerScope scope) {
    return std::make_unique<TcpListener>(parameters, port, scope);
}

} // namespace Network

} // namespace tarvish
