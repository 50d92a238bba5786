#pragma once

#include "TarvishCore/Platform/Linux/TcpSockets.h"
#include "TarvishCore/Platform/NetworkConnection.h"

#include <atomic>
#include <thread>

namespace tarvish {

// A listening socket on all interfaces (IPv6 with IPv4 mapped, else IPv4) or on 127.0.0.1, and a
// thread that accepts.
class TcpListener final : public NetworkListener {
public:
    // Throws NetworkError when the socket cannot be bound or listened on.
    TcpListener(NetworkParameters parameters, std::uint16_t port, ListenerScope scope);
    ~TcpListener() override;

    std::uint16_t port() const override { return port_; }
    void start(Executor& queue, ConnectionHandler handler) override;
    void cancel() override;

private:
    void run(Executor& queue, const ConnectionHandler& handler);

    NetworkParameters parameters_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    TcpSockets::Waker waker_;
    std::atomic<bool> cancelled_ = false;
    std::thread thread_;
};

} // namespace tarvish
