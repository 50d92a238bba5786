#pragma once

#include "TarvishCore/Platform/NetworkConnection.h"

#include <string>

namespace tarvish::TcpSockets {

// The system's text for an errno value.
std::string errorText(int error);

// Applies no-delay and keep-alive to a connected socket; failures leave the system's defaults.
void apply(int socket, const NetworkParameters& parameters);

// An eventfd that wakes a poll() of the I/O thread from any other thread.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    int fd() const { return fd_; }
    void wake();
    void drain();

private:
    int fd_;
};

} // namespace tarvish::TcpSockets
