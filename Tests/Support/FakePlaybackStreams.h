#pragma once

#include "Support/FakeWatches.h"
#include "TarvishCore/Platform/PlaybackStreams.h"

#include <map>
#include <mutex>

namespace tarvish::testing {

// Playback streams of an audio server as the test sets them up. A stream the test adds is announced to
// the watches at once, on the test's thread. Any thread may use it.
class FakePlaybackStreams final : public PlaybackStreams {
public:
    // None: the server is unreachable.
    void setServerInstance(std::optional<std::string> instance);
    // `announced` false: the stream is there before its notification (which then never comes).
    std::uint32_t add(std::optional<std::int32_t> pid, std::string application, bool muted = false,
                      std::string memoryKey = {}, bool announced = true);
    // The server remembers the mute of each kind of stream from now on, as PulseAudio's stream memory does.
    void keepMemory();
    void remove(std::uint32_t id);
    // As the user would, in a mixer.
    void setMutedByUser(std::uint32_t id, bool muted);
    bool isMuted(std::uint32_t id) const;
    std::size_t watchCount() const;

    std::optional<std::string> serverInstance() override;
    std::optional<std::vector<PlaybackStreamRecord>> list() override;
    std::optional<PlaybackStreamRecord> stream(std::uint32_t id) override;
    bool setMuted(std::uint32_t id, bool muted) override;
    std::unique_ptr<AudioWatch> watchNewStreams(std::function<void(std::uint32_t)> appeared) override;
    // None until keepMemory().
    std::optional<std::map<std::string, bool>> rememberedMutes() override;
    bool setRememberedMute(const std::string& memoryKey, std::optional<bool> muted) override;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> server_ = "server-1";
    std::map<std::uint32_t, PlaybackStreamRecord> streams_;
    std::uint32_t nextID_ = 1;
    std::optional<std::map<std::string, bool>> memory_;
    FakeWatches<std::uint32_t> watches_;
};

} // namespace tarvish::testing
