/*
 * Keeps a process-wide table of temporary paths, filled and emptied by the lifetimes of
 * Registration objects, so that one call can delete whatever is still noted. One mutex guards the
 * table and the ticket counter.
 */
#include "TarvishCore/Support/LeftoverFiles.h"

#include <map>
#include <mutex>

namespace tarvish::LeftoverFiles {

namespace {

struct Noted {
    std::mutex lock;
    std::map<std::uint64_t, std::filesystem::path> paths;
    std::uint64_t next = 0;
};

// Never destroyed: a forced end may come while static destructors run.
Noted& noted() {
    static Noted* const shared = new Noted;
    return *shared;
}

} // namespace

Registration::Registration(const std::filesystem::path& path) {
    Noted& all = noted();
    std::lock_guard guard(all.lock);
    // The ticket, not the path, is the key, so two registrations of one path end independently.
    ticket_ = all.next++;
    all.paths.emplace(ticket_, path);
}

Registration::~Registration() {
    Noted& all = noted();
    std::lock_guard guard(all.lock);
    all.paths.erase(ticket_);
}

void removeAll() noexcept {
    Noted& all = noted();
    std::lock_guard guard(all.lock);
    for (const auto& [ticket, path] : all.paths) {
        // With an error code, a path that cannot be removed does not stop the loop from reaching
        // the next.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace tarvish::LeftoverFiles
