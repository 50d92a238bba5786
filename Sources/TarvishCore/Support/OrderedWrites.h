#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvish {

// Keeps the writes of one file in the order of the changes they carry. An owner that changes its state
// under its own lock and writes a copy after releasing it takes a ticket inside the lock; the write then
// runs only when no later change has reached the file already, so an older copy never lands after a
// newer one. The writes themselves run one at a time.
class OrderedWrites {
public:
    using Ticket = std::uint64_t;

    // Call while holding the owner's lock, right after the change.
    Ticket ticket();
    // Call after releasing it: runs `write` unless a later ticket has been written.
    void write(Ticket ticket, const std::function<void()>& write);

private:
    std::mutex ticketMutex_;
    Ticket issued_ = 0;
    std::mutex writeMutex_; // held while a write runs
    Ticket written_ = 0;
};

} // namespace tarvish
