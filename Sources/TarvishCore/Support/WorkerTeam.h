#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvish {

// A fixed team of threads that shares out numbered pieces of one job at a time. The calling thread
// works as one member, so a team of one starts no thread at all.
class WorkerTeam {
public:
    explicit WorkerTeam(int members);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    int members() const { return static_cast<int>(threads_.size()) + 1; }

    // Runs piece(0, member) … piece(count - 1, member), each once, spread over the team; `member` (0 for
    // the calling thread, below members()) lets a piece use working space of its own thread. Returns when
    // all are done; the first exception a piece throws is rethrown here once the others have finished.
    using Piece = std::function<void(int index, int member)>;
    void forEach(int count, const Piece& piece);

private:
    void work(int member);
    void takePieces(int member);

    std::mutex mutex_;
    std::condition_variable started_, finished_;
    const Piece* piece_ = nullptr;
    int count_ = 0, next_ = 0, running_ = 0;
    unsigned job_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

} // namespace tarvish
