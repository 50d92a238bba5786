/*
 * Keeps the playback streams and, once asked, the remembered mutes behind one mutex. Listing,
 * looking up, muting and watching fail while no server instance is set, whereas the test's own
 * calls still reach the streams. A mute through setMuted() also updates the memory; one through
 * setMutedByUser() does not.
 */
#include "Support/FakePlaybackStreams.h"

namespace tarvish::testing {

void FakePlaybackStreams::setServerInstance(std::optional<std::string> instance) {
    std::lock_guard guard(mutex_);
    server_ = std::move(instance);
}

std::uint32_t FakePlaybackStreams::add(std::optional<std::int32_t> pid, std::string application, bool muted,
                                       std::string memoryKey, bool announced) {
    std::uint32_t id;
    {
        std::lock_guard guard(mutex_);
        // Ids count up from 1 and are not reused after remove(), so a stale id finds nothing.
        id = nextID_++;
        streams_[id] = {id, pid, std::move(application), muted, std::move(memoryKey)};
    }
    // Outside the lock, because a watch that calls stream() or setMuted() would otherwise lock the
    // non-recursive mutex_ twice on one thread.
    if (announced) watches_.notify(id);
    return id;
}

void FakePlaybackStreams::keepMemory() {
    std::lock_guard guard(mutex_);
    // Starts empty: mutes of streams already present are not taken over, and a second call forgets
    // what was remembered.
    memory_.emplace();
}

std::optional<std::map<std::string, bool>> FakePlaybackStreams::rememberedMutes() {
    std::lock_guard guard(mutex_);
    return memory_;
}

bool FakePlaybackStreams::setRememberedMute(const std::string& memoryKey, std::optional<bool> muted) {
    std::lock_guard guard(mutex_);
    if (!memory_) return false;
    // No value forgets the key; the result is true even if the key was not there.
    if (muted)
        (*memory_)[memoryKey] = *muted;
    else
        memory_->erase(memoryKey);
    return true;
}

void FakePlaybackStreams::remove(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    streams_.erase(id);
}

void FakePlaybackStreams::setMutedByUser(std::uint32_t id, bool muted) {
    std::lock_guard guard(mutex_);
    // An unknown id throws std::out_of_range, unlike in setMuted(), which returns false.
    streams_.at(id).muted = muted;
}

bool FakePlaybackStreams::isMuted(std::uint32_t id) const {
    std::lock_guard guard(mutex_);
    return streams_.at(id).muted;
}

std::size_t FakePlaybackStreams::watchCount() const { return watches_.count(); }

std::optional<std::string> FakePlaybackStreams::serverInstance() {
    std::lock_guard guard(mutex_);
    return server_;
}

std::optional<std::vector<PlaybackStreamRecord>> FakePlaybackStreams::list() {
    std::lock_guard guard(mutex_);
    if (!server_) return std::nullopt;
    std::vector<PlaybackStreamRecord> streams;
    for (const auto& [id, stream] : streams_) streams.push_back(stream);
    return streams;
}

std::optional<PlaybackStreamRecord> FakePlaybackStreams::stream(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    auto found = streams_.find(id);
    if (!server_ || found == streams_.end()) return std::nullopt;
    return found->second;
}

bool FakePlaybackStreams::setMuted(std::uint32_t id, bool muted) {
    std::lock_guard guard(mutex_);
    auto found = streams_.find(id);
    if (!server_ || found == streams_.end()) return false;
    found->second.muted = muted;
    // Streams without a memory key leave no trace. Others sharing the key keep their own mute;
    // just the remembered value changes.
    if (memory_ && !found->second.memoryKey.empty()) (*memory_)[found->second.memoryKey] = muted;
    return true;
}

std::unique_ptr<AudioWatch> FakePlaybackStreams::watchNewStreams(std::function<void(std::uint32_t)> appeared) {
    // The server matters just at this moment: watches added earlier still hear of streams
    // announced while it is unreachable.
    if (!serverInstance()) return nullptr;
    return watches_.add(std::move(appeared));
}

} // namespace tarvish::testing
