/*
 * Plays a network connection in memory. Reads and delivered bytes meet in answerRead(), which runs
 * after each change that could complete a read and posts the result to the executor given to
 * start(). Writes take the other way: to onSend, else to the linked peer's deliver(), else into a
 * buffer. One mutex guards the state of a connection, and calls into the test or the peer are made
 * after it is released.
 */
#include "Support/ScriptedConnection.h"

#include <utility>

namespace tarvish::testing {

void ScriptedConnection::start(Executor& queue, StateHandler handler) {
    std::lock_guard lock(mutex_);
    queue_ = &queue;
    stateHandler_ = std::move(handler);
}

void ScriptedConnection::receive(std::size_t count, ReceiveHandler handler) {
    request(count, count, std::move(handler));
}

void ScriptedConnection::receiveSome(std::size_t maximum, ReceiveHandler handler) {
    request(1, maximum, std::move(handler));
}

// Holds one waiting read at a time: a second request replaces the first. Bytes that were delivered
// earlier can answer it at once, though still through the executor.
void ScriptedConnection::request(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    wantedAtLeast_ = minimum;
    wanted_ = maximum;
    readHandler_ = std::move(handler);
    answerRead();
}

void ScriptedConnection::send(std::string bytes) {
    // Both targets are copied under the lock and called without it. The mutex is not recursive, so
    // an onSend that calls deliver() on this same connection would otherwise block itself.
    std::function<void(const std::string&)> forward;
    std::shared_ptr<ScriptedConnection> peer;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        forward = onSend;
        peer = peer_.lock();
        if (!forward && !peer) {
            written_ += bytes;
            return;
        }
    }
    if (forward)
        forward(bytes);
    else
        peer->deliver(bytes);
}

void ScriptedConnection::cancel() {
    std::shared_ptr<ScriptedConnection> peer;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        wanted_.reset();
        peer = peer_.lock();
        // The waiting read's handler is never called. It moves into the posted task, so what it
        // captured is released with that task and not under the lock.
        if (queue_)
            queue_->post([handler = stateHandler_, dropped = std::move(readHandler_)] { handler(State::cancelled, {}); });
        readHandler_ = nullptr;
    }
    // Outside the lock, because two linked connections cancelled at the same moment would
    // otherwise each hold their own mutex and wait for the other's.
    if (peer) peer->endStream();
}

void ScriptedConnection::report(State state, const std::string& error) {
    std::lock_guard lock(mutex_);
    // Needs start() to have run, since that sets the executor.
    queue_->post([handler = stateHandler_, state, error] { handler(state, error); });
}

void ScriptedConnection::deliver(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    incoming_ += bytes;
    answerRead();
}

void ScriptedConnection::endStream() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    answerRead();
}

void ScriptedConnection::failReads(const std::string& error) {
    std::lock_guard lock(mutex_);
    readError_ = error;
    answerRead();
}

// The caller holds mutex_. An error goes before bytes that are still buffered. With 3 bytes there,
// receive(4) waits; 2 more make 5, of which it gets 4 and 1 stays for the next read.
// receiveSome(10) would have taken the 3 at once.
void ScriptedConnection::answerRead() {
    if (!wanted_ || cancelled_ || !queue_) return;
    Received received;
    if (readError_) {
        received.error = readError_;
    } else if (incoming_.size() >= wantedAtLeast_) {
        received.bytes = incoming_.substr(0, *wanted_);
        incoming_.erase(0, received.bytes.size());
    } else if (ended_) {
        // After the end of the stream a read gets fewer bytes than it asked for, and later reads
        // get none.
        received.bytes = std::move(incoming_);
        incoming_.clear();
    } else {
        return;
    }
    wanted_.reset();
    queue_->post([handler = std::move(readHandler_), received = std::move(received)]() mutable {
        handler(std::move(received));
    });
    readHandler_ = nullptr;
}

std::string ScriptedConnection::takeWritten() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
}

bool ScriptedConnection::started() const {
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

bool ScriptedConnection::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool ScriptedConnection::readPending() const {
    std::lock_guard lock(mutex_);
    return wanted_.has_value();
}

void ScriptedConnection::link(const std::shared_ptr<ScriptedConnection>& first,
                              const std::shared_ptr<ScriptedConnection>& second) {
    first->peer_ = second;
    second->peer_ = first;
}

} // namespace tarvish::testing
