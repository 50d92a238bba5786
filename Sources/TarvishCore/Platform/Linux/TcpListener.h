#pragma once

#include "TarvishCore/Platform/Linux/TcpSockets.h"
#include "TarvishCore/Platform/NetworkConnection.h"

#include <atomic>
#include <thread>

namespace tarvish {

// A listening socket on all interfaces (IPv6 with IPv4 mapped, else IPv4) or on 127.0.0.1, and a
// thread that accepts. Out of file descriptors, it turns the waiting caller away (with a descriptor kept
// spare for that) instead of trying again at once; out of memory, it pauses before it tries again.
class TcpListener final : public NetworkListener {
public:
    // Throws NetworkError when the socket cannot be bound or listened on.
    TcpListener(NetworkParameters parameters, std::uint16_t port, ListenerScope scope);
    ~TcpListener() override;

    std::uint16_t port() const override { return port_; }
    void start(Executor& queue, ConnectionHandler handler, FailureHandler failed = nullptr) override;
    void cancel() override;

private:
    // Returns the error that stopped it, or 0 once cancelled.
    int run(Executor& queue, const ConnectionHandler& handler);
    // Accepts the waiting connection into the spare descriptor and closes it.
    void turnAway();
    // Waits a moment, or until cancelled.
    void pause();

    NetworkParameters parameters_;
    int socket_ = -1;
    int spare_ = -1;
    std::uint16_t port_ = 0;
    TcpSockets::Waker waker_;
    std::atomic<bool> cancelled_ = false;
    std::thread thread_;
};

} // namespace tarvish
