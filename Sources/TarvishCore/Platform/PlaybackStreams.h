#pragma once

#include "TarvishCore/Platform/AudioWatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// A playback stream of some process, as the audio server lists it.
struct PlaybackStreamRecord {
    std::uint32_t id = 0;            // the server's number for the stream, not reused while the server runs
    std::optional<std::int32_t> pid; // absent for the server's own streams and unknown clients
    std::string application;         // the client's name, for the log; may be empty
    bool muted = false;
};

// The playback streams of every process on the audio server. Calls may be made from any thread except
// from inside a notification of an audio stream's samples.
class PlaybackStreams {
public:
    virtual ~PlaybackStreams() = default;

    // Identifies this run of the server: stream numbers mean the same streams only while it is equal.
    // None when the server is unreachable.
    virtual std::optional<std::string> serverInstance() = 0;
    // None when the server is unreachable.
    virtual std::optional<std::vector<PlaybackStreamRecord>> list() = 0;
    virtual std::optional<PlaybackStreamRecord> stream(std::uint32_t id) = 0;
    // Whether the server accepted the change.
    virtual bool setMuted(std::uint32_t id, bool muted) = 0;
    // `appeared` runs, on the layer's notification queue, for every stream that starts from now on;
    // none when the server is unreachable.
    virtual std::unique_ptr<AudioWatch> watchNewStreams(std::function<void(std::uint32_t id)> appeared) = 0;
};

PlaybackStreams& systemPlaybackStreams();

} // namespace tarvish
