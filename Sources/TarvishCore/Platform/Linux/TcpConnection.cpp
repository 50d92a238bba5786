/*
 * Runs one TCP connection on its own thread: it connects if there is an endpoint, then polls the
 * socket and an eventfd until cancelled. Callers put reads, bytes to send and the cancel into
 * fields under the mutex and then wake the thread, which moves them into fields of its own and
 * does the socket calls without the lock. Results go back as tasks on the executor. Whether the
 * connect succeeds, fails or is cancelled, the thread posts the cancelled state last, and the
 * socket is closed only in the destructor.
 */
#include "TarvishCore/Platform/Linux/TcpConnection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvish {

namespace {

std::string numericPeerAddress(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

} // namespace

// The peer address is read from endpoint_, not from the moved-from parameter; this relies on
// endpoint_ being declared before peerAddress_. It is the host as given, not the address it
// resolves to.
TcpConnection::TcpConnection(NetworkEndpoint endpoint, NetworkParameters parameters)
    : endpoint_(std::move(endpoint)), parameters_(parameters), peerAddress_(endpoint_->host) {}

TcpConnection::TcpConnection(int acceptedSocket, NetworkParameters parameters)
    : parameters_(parameters), socket_(acceptedSocket), peerAddress_(numericPeerAddress(acceptedSocket)) {}

TcpConnection::~TcpConnection() {
    cancel();
    // The thread must be over before the socket is closed, or it could use a descriptor number
    // that has been given to something else. A thread cannot join itself, so the last reference
    // must not be let go of on the I/O thread.
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

void TcpConnection::start(Executor& queue, StateHandler handler) {
    queue_ = &queue;
    stateHandler_ = std::move(handler);
    // One start per connection: assigning over a std::thread that is still joinable ends the
    // program.
    thread_ = std::thread([this] { run(); });
}

void TcpConnection::receive(std::size_t count, ReceiveHandler handler) {
    request(PendingRead{count, count, {}, std::move(handler)});
}

void TcpConnection::receiveSome(std::size_t maximum, ReceiveHandler handler) {
    request(PendingRead{1, maximum, {}, std::move(handler)});
}

void TcpConnection::request(PendingRead read) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        // There is room for one waiting read beside the one in progress; a further request
        // replaces the waiting one. After a cancel a request is dropped and its handler is not
        // called.
        requested_ = std::move(read);
    }
    waker_.wake();
}

void TcpConnection::send(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        unsent_ += bytes;
    }
    waker_.wake();
}

void TcpConnection::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
    }
    waker_.wake();
}

bool TcpConnection::isCancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void TcpConnection::run() {
    if (endpoint_) {
        report(State::preparing);
        switch (connectSocket()) {
        case Outcome::connected: break;
        // A failed connection stays in the failed state until its owner cancels it, and only then
        // reports cancelled.
        case Outcome::failed: waitForCancel(); [[fallthrough]];
        case Outcome::cancelled:
            dropHandlers();
            report(State::cancelled);
            return;
        }
    }
    TcpSockets::apply(socket_, parameters_);
    report(State::ready);
    serve();
    ::shutdown(socket_, SHUT_RDWR);
    dropHandlers();
    report(State::cancelled);
}

TcpConnection::Outcome TcpConnection::connectSocket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const int resolved = ::getaddrinfo(endpoint_->host.c_str(), std::to_string(endpoint_->port).c_str(), &hints, &addresses);
    if (resolved != 0) {
        report(State::failed, ::gai_strerror(resolved));
        return Outcome::failed;
    }
    // Stands only if there is no address to try; each failed attempt overwrites it, so the error
    // reported is that of the last address.
    int error = ECONNREFUSED;
    Outcome outcome = Outcome::failed;
    for (addrinfo* address = addresses; address && outcome == Outcome::failed; address = address->ai_next)
        outcome = connectTo(*address, error);
    ::freeaddrinfo(addresses);
    if (outcome == Outcome::failed) report(State::failed, TcpSockets::errorText(error));
    return outcome;
}

TcpConnection::Outcome TcpConnection::connectTo(const addrinfo& address, int& error) {
    const int candidate = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (candidate < 0) {
        error = errno;
        return Outcome::failed;
    }
    if (::connect(candidate, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(candidate);
            return Outcome::failed;
        }
        // Wakes for sends and reads asked for meanwhile are not the connect's end.
        pollfd waits[2] = {{waker_.fd(), POLLIN, 0}, {candidate, POLLOUT, 0}};
        do {
            // In a do-while loop, continue goes to the condition, so an interrupted poll is simply
            // repeated while the socket has no events.
            if (::poll(waits, 2, -1) < 0) continue;
            // Draining loses nothing: serve() looks at the requested read and the unsent bytes
            // before its first poll.
            if (waits[0].revents) waker_.drain();
            if (isCancelled()) {
                ::close(candidate);
                return Outcome::cancelled;
            }
        } while (!waits[1].revents);
        // The socket becomes writable when the connect fails as well as when it succeeds; only
        // SO_ERROR tells the two apart.
        int pending = 0;
        socklen_t length = sizeof pending;
        ::getsockopt(candidate, SOL_SOCKET, SO_ERROR, &pending, &length);
        if (pending != 0) {
            error = pending;
            ::close(candidate);
            return Outcome::failed;
        }
    }
    socket_ = candidate;
    return Outcome::connected;
}

void TcpConnection::waitForCancel() {
    pollfd wait{waker_.fd(), POLLIN, 0};
    while (!isCancelled()) {
        ::poll(&wait, 1, -1);
        // Without the drain, a wake for a send or a read would keep the eventfd readable and turn
        // this loop into a busy one.
        waker_.drain();
    }
}

void TcpConnection::serve() {
    for (;;) {
        bool wantWrite;
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            cancelled = cancelled_;
            // A wake is drained before the fields are looked at again here, and callers set them
            // before they wake, so whatever arrives in between is either seen now or ends the next
            // poll.
            if (!reading_ && requested_) {
                reading_ = std::move(requested_);
                // A moved-from optional still holds a value; without the reset the emptied request
                // would be taken up again as a second read.
                requested_.reset();
            }
            writing_ += unsent_;
            unsent_.clear();
            wantWrite = !writing_.empty();
        }
        if (cancelled) {
            // What was sent before the cancel goes out as far as the socket takes it without waiting.
            if (wantWrite) writeSome();
            return;
        }
        const bool wantRead = reading_.has_value();
        // A read that can only end one way, or a dead socket, needs no poll.
        if (wantRead && (endOfStream_ || readError_ || socketDead_ || reading_->bytes.size() >= reading_->minimum)) {
            // A read of zero bytes also comes here and completes at once, since its minimum of 0
            // is already met.
            readSome();
            continue;
        }
        if (wantWrite && socketDead_) {
            writeSome();
            continue;
        }
        pollfd waits[2] = {{waker_.fd(), POLLIN, 0},
                           {socket_, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0}};
        // poll() reports a hang-up even when no events are asked for, so a dead socket is left out
        // and only the waker is waited on.
        const nfds_t count = socketDead_ ? 1 : 2;
        if (::poll(waits, count, -1) < 0) continue;
        if (waits[0].revents) waker_.drain();
        if (count < 2) continue;
        const short events = waits[1].revents;
        const bool broken = events & (POLLERR | POLLHUP);
        // Bytes may still be buffered after a hang-up, so the read is tried first; recv() then
        // gives the data, the end or the error.
        if (wantRead && (events & POLLIN || broken)) readSome();
        if (wantWrite && (events & POLLOUT || broken)) writeSome();
        // An idle socket that hung up would wake every poll; its state shows when it is next used.
        if (broken && !wantRead) socketDead_ = true;
    }
}

void TcpConnection::readSome() {
    PendingRead& read = *reading_;
    // The end of the stream is not an error: if the peer closes after 4 of 10 requested bytes, the
    // handler gets those 4, and later reads complete with none.
    if (read.bytes.size() >= read.minimum || endOfStream_) return completeRead(std::nullopt);
    if (readError_) return completeRead(readError_);
    char chunk[64 * 1024];
    // Never asks for more than the read may take, so later bytes stay in the socket for the next
    // read. A receive of 100000 bytes asks for at most 65536 first and, if they all come, for
    // 34464 next.
    const std::size_t wanted = std::min(read.count - read.bytes.size(), sizeof chunk);
    const ssize_t count = ::recv(socket_, chunk, wanted, MSG_DONTWAIT);
    if (count > 0) {
        read.bytes.append(chunk, static_cast<std::size_t>(count));
        if (read.bytes.size() >= read.minimum) completeRead(std::nullopt);
    } else if (count == 0) {
        endOfStream_ = true;
        completeRead(std::nullopt);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        readError_ = TcpSockets::errorText(errno);
        completeRead(readError_);
    } else if (socketDead_) {
        // Nothing to read and no poll to wait with: the socket is polled again.
        socketDead_ = false;
    }
}

void TcpConnection::writeSome() {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer, which by default ends the process, into an
    // error. On a lasting error the unsent bytes are discarded without a report, or serve() would
    // try them again without end.
    const ssize_t count = ::send(socket_, writing_.data(), writing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0)
        writing_.erase(0, static_cast<std::size_t>(count));
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        writing_.clear();
    else if (socketDead_)
        socketDead_ = false;
}

void TcpConnection::completeRead(std::optional<std::string> error) {
    // The bytes received so far go along with an error too. The read is cleared after the post,
    // which lets serve() take up the next one.
    queue_->post([handler = std::move(reading_->handler),
                  received = Received{std::move(reading_->bytes), std::move(error)}]() mutable {
        handler(std::move(received));
    });
    reading_.reset();
}

void TcpConnection::report(State state, const std::string& error) {
    queue_->post([handler = stateHandler_, state, error] { handler(state, error); });
}

// A read's handler may hold the connection's owner; it is let go of on the executor, never here.
void TcpConnection::dropHandlers() {
    std::optional<PendingRead> requested;
    {
        std::lock_guard lock(mutex_);
        requested = std::move(requested_);
        requested_.reset();
    }
    queue_->post([reading = std::move(reading_), requested = std::move(requested)] {});
    reading_.reset();
}

namespace Network {

std::shared_ptr<NetworkConnection> connect(const NetworkEndpoint& endpoint, const NetworkParameters& parameters) {
    return std::make_shared<TcpConnection>(endpoint, parameters);
}

} // namespace Network

} // namespace tarvish
