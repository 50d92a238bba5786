#include "Support/FakePlaybackStreams.h"

namespace tarvish::testing {

void FakePlaybackStreams::setServerInstance(std::optional<std::string> instance) {
    std::lock_guard guard(mutex_);
    server_ = std::move(instance);
}

std::uint32_t FakePlaybackStreams::add(std::optional<std::int32_t> pid, std::string application, bool muted) {
    std::uint32_t id;
    {
        std::lock_guard guard(mutex_);
        id = nextID_++;
        streams_[id] = {id, pid, std::move(application), muted};
    }
    watches_.notify(id);
    return id;
}

void FakePlaybackStreams::remove(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    streams_.erase(id);
}

void FakePlaybackStreams::setMutedByUser(std::uint32_t id, bool muted) {
    std::lock_guard guard(mutex_);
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
    return true;
}

std::unique_ptr<AudioWatch> FakePlaybackStreams::watchNewStreams(std::function<void(std::uint32_t)> appeared) {
    if (!serverInstance()) return nullptr;
    return watches_.add(std::move(appeared));
}

} // namespace tarvish::testing
