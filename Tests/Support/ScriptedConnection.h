#pragma once

#include "TarvishCore/Platform/NetworkConnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::testing {

// A connection that the test drives: it reports the states the test gives it, answers reads from the
// bytes the test delivers and hands every write to the test. Like the platform's connections it
// delivers every event through the executor it was started on, and reports `cancelled` after cancel().
class ScriptedConnection final : public NetworkConnection {
public:
    void start(Executor& queue, StateHandler handler) override;
    void receive(std::size_t count, ReceiveHandler handler) override;
    void receiveSome(std::size_t maximum, ReceiveHandler handler) override;
    void send(std::string bytes) override;
    void cancel() override;

    // The test's side.
    void report(State state, const std::string& error = {});
    void deliver(std::string_view bytes);
    // The peer ended the stream: a waiting read completes with the bytes there are.
    void endStream();
    // Reads from now on fail with `error`.
    void failReads(const std::string& error);

    // Called with every write; without it the writes go to the linked connection, or are kept for
    // takeWritten().
    std::function<void(const std::string& bytes)> onSend;
    std::string takeWritten();

    bool started() const;
    bool cancelled() const;
    bool readPending() const;

    // What each of the two writes arrives at the other, and cancelling one ends the other's stream, as
    // on one TCP connection.
    static void link(const std::shared_ptr<ScriptedConnection>& first, const std::shared_ptr<ScriptedConnection>& second);

private:
    void request(std::size_t minimum, std::size_t maximum, ReceiveHandler handler);
    void answerRead();

    mutable std::mutex mutex_;
    Executor* queue_ = nullptr;
    StateHandler stateHandler_;
    std::optional<std::size_t> wanted_; // the most bytes the waiting read takes
    std::size_t wantedAtLeast_ = 0;
    ReceiveHandler readHandler_;
    std::string incoming_;
    bool ended_ = false;
    std::optional<std::string> readError_;
    std::string written_;
    bool cancelled_ = false;
    std::weak_ptr<ScriptedConnection> peer_;
};

} // namespace tarvish::testing
