#include "TarvishCore/Support/WorkerTeam.h"

namespace tarvish {

WorkerTeam::WorkerTeam(int members) {
    for (int member = 1; member < members; ++member) threads_.emplace_back([this, member] { work(member); });
}

WorkerTeam::~WorkerTeam() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerTeam::forEach(int count, const Piece& piece) {
    std::unique_lock lock(mutex_);
    piece_ = &piece;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    ++job_;
    ++running_;
    lock.unlock();
    started_.notify_all();
    takePieces(0);
    lock.lock();
    finished_.wait(lock, [this] { return running_ == 0; });
    piece_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerTeam::work(int member) {
    unsigned seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        started_.wait(lock, [&] { return stopping_ || job_ != seen; });
        if (stopping_) return;
        seen = job_;
        // A job whose pieces are all taken needs no more hands; joining it late would only delay its end.
        if (next_ >= count_) continue;
        ++running_;
        lock.unlock();
        takePieces(member);
        lock.lock();
    }
}

// Takes pieces until none is left, then leaves the job; the last to leave wakes the caller.
void WorkerTeam::takePieces(int member) {
    std::unique_lock lock(mutex_);
    while (next_ < count_) {
        const int index = next_++;
        lock.unlock();
        try {
            (*piece_)(index, member);
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            next_ = count_;
            continue;
        }
        lock.lock();
    }
    if (--running_ == 0) finished_.notify_all();
}

} // namespace tarvish
