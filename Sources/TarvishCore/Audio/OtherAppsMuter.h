#pragma once

#include "TarvishCore/Platform/PlaybackStreams.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// Silences the sound of every other process while the user speaks, and only then: it mutes their
// playback streams, those that play now and those that start while it is active, and leaves this
// process's own sounds audible. Restoring unmutes exactly the streams it muted; a stream the user had
// muted before stays muted.
//
// The server remembers a stream's mute for its kind of stream (its application, or its media role) and
// gives it to the next stream of that kind, also after the stream has ended and across restarts. So the
// muter notes what that memory held for each kind it muted, and puts it back when it restores: after a
// dictation no application, and no media role (this process's own sounds included), stays muted.
//
// The streams it mutes are written to `record` before they are muted, and the record is removed once
// they are unmuted, so that `repair` at the next start unmutes what a crash or a kill left muted; the
// mute outlives the process otherwise. Destroying the muter (the application quitting) unmutes them
// before it returns. Every change and every failure is logged; the caller learns only mute's result.
class OtherAppsMuter {
public:
    OtherAppsMuter(PlaybackStreams& streams, std::filesystem::path record);
    // Restores.
    ~OtherAppsMuter();
    OtherAppsMuter(const OtherAppsMuter&) = delete;
    OtherAppsMuter& operator=(const OtherAppsMuter&) = delete;

    // True when other processes are now silenced, also when they already were; false when the server is
    // unreachable or what would be muted cannot be recorded.
    bool mute();
    // Nothing when no silencing is in force.
    void restore();
    bool isActive() const;

    // Unmutes the streams that the record of an earlier run says it muted, where they still play on the
    // same server, belong to the same process and are still muted, puts back what the server's stream
    // memory held before for the kinds it muted (whatever run of the server it is now), and removes the
    // record. The record
    // stays while the server is unreachable.
    static void repair(PlaybackStreams& streams, const std::filesystem::path& record);

private:
    struct Muted {
        std::uint32_t id = 0;
        std::optional<std::int32_t> pid;
        std::string application;
    };

    // With lock_ held.
    bool silences(const PlaybackStreamRecord& stream) const;
    bool mutedByOurMemory(const PlaybackStreamRecord& stream) const;
    void noteMemory(const PlaybackStreamRecord& stream, const std::optional<std::map<std::string, bool>>& memory);
    bool writeRecord();
    void streamAppeared(std::uint32_t id);

    PlaybackStreams& streams_;
    const std::filesystem::path record_;
    mutable std::mutex lock_; // guards everything below
    bool active_ = false;
    std::string server_;
    std::vector<Muted> muted_;
    // For each memory key of a muted stream, the mute the server's memory held before: none when it
    // held no entry.
    std::map<std::string, std::optional<bool>> remembered_;
    std::unique_ptr<AudioWatch> watch_;
};

} // namespace tarvish
