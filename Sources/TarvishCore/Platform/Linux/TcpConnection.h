#pragma once

#include "TarvishCore/Platform/Linux/TcpSockets.h"
#include "TarvishCore/Platform/NetworkConnection.h"

#include <mutex>
#include <netdb.h>
#include <thread>

namespace tarvish {

// A TCP connection served by an I/O thread of its own that polls the socket and posts every event to
// the connection's executor. Handlers are only ever called, and dropped, on that executor.
class TcpConnection final : public NetworkConnection {
public:
    // A connection that will connect to `endpoint` when started.
    TcpConnection(NetworkEndpoint endpoint, NetworkParameters parameters);
    // A connection over a socket that a listener accepted; it is ready as soon as it is started.
    TcpConnection(int acceptedSocket, NetworkParameters parameters);
    // Ends the connection like cancel() and waits for the I/O thread.
    ~TcpConnection() override;

    void start(Executor& queue, StateHandler handler) override;
    void receive(std::size_t count, ReceiveHandler handler) override;
    void receiveSome(std::size_t maximum, ReceiveHandler handler) override;
    void send(std::string bytes) override;
    void cancel() override;
    std::string peerAddress() const override { return peerAddress_; }

private:
    struct PendingRead {
        std::size_t minimum = 0; // complete once this many bytes are there
        std::size_t count = 0;   // the most bytes the read takes
        std::string bytes;
        ReceiveHandler handler;
    };

    enum class Outcome { connected, failed, cancelled };

    void request(PendingRead read);
    void run();
    Outcome connectSocket();
    Outcome connectTo(const struct addrinfo& address, int& error);
    void waitForCancel();
    void serve();
    void readSome();
    void writeSome();
    void completeRead(std::optional<std::string> error);
    void report(State state, const std::string& error = {});
    void dropHandlers();
    bool isCancelled();

    std::optional<NetworkEndpoint> endpoint_;
    NetworkParameters parameters_;
    int socket_ = -1;
    std::string peerAddress_;
    TcpSockets::Waker waker_;

    // Set by start() before the I/O thread begins.
    Executor* queue_ = nullptr;
    StateHandler stateHandler_;

    std::mutex mutex_; // guards what other threads hand to the I/O thread
    std::optional<PendingRead> requested_;
    std::string unsent_;
    bool cancelled_ = false;

    // Only the I/O thread touches these.
    std::optional<PendingRead> reading_;
    std::string writing_;
    bool endOfStream_ = false;
    std::optional<std::string> readError_;
    bool socketDead_ = false; // hung up or in error: polled no more, reads answer at once

    std::thread thread_;
};

} // namespace tarvish
