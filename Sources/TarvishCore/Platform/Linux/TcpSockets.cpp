/*
 * Holds what the listener and the connections share: error texts, socket options and an eventfd
 * waker. Wakes add to one counter and a drain sets it back to zero, so several wakes before a
 * drain count as one.
 */
#include "TarvishCore/Platform/Linux/TcpSockets.h"

#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvish::TcpSockets {

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r may return a text outside the buffer, so its return value is what counts.
    return strerror_r(error, buffer, sizeof buffer);
}

void apply(int socket, const NetworkParameters& parameters) {
    const int on = 1;
    if (parameters.noDelay) ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (parameters.keepAliveIdleSeconds) {
        const int idle = *parameters.keepAliveIdleSeconds;
        ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    }
}

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error("eventfd: " + errorText(errno));
}

Waker::~Waker() { ::close(fd_); }

void Waker::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void Waker::drain() {
    std::uint64_t count;
    // The descriptor does not block, so a drain without a wake returns at once.
    [[maybe_unused]] ssize_t read = ::read(fd_, &count, sizeof count);
}

} // namespace tarvish::TcpSockets
