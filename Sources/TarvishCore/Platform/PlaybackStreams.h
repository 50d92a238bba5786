#pragma once

#include "TarvishCore/Platform/AudioWatch.h"

#include <cstdint>
#include <functional>
#include <map>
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
    // The kind of stream under which the server remembers its mute and gives it to the next stream of
    // that kind ("sink-input-by-application-name:Music", "sink-input-by-media-role:event"); empty when
    // the server does not say.
    std::string memoryKey;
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

    // The server's memory of streams: for each memory key it keeps, the mute that the next stream of
    // that kind starts with. Muting a stream is remembered there, and it outlives the stream and the
    // server's restarts. None when the server keeps no such memory or is unreachable.
    virtual std::optional<std::map<std::string, bool>> rememberedMutes() = 0;
    // Puts back what the memory held for a key: its mute (leaving the rest of the entry as it is now),
    // or, given none, no entry at all; where the server cannot forget an entry, an unmuted one. Whether
    // the server accepted it.
    virtual bool setRememberedMute(const std::string& memoryKey, std::optional<bool> muted) = 0;
};

PlaybackStreams& systemPlaybackStreams();

} // namespace tarvish
