/*
 * Silences streams in an order that survives a crash: pick them, note the server's memory for
 * their kinds, write the record, and only then mute. Restoring goes the other way and removes the
 * record last. One lock serialises mute, restore and the notifications of new streams, and active_
 * tells a notification whether it still has work. Ending a watch waits for a notification under
 * way, which needs that lock, so a watch is destroyed only while the lock is free.
 */
#include "TarvishCore/Audio/OtherAppsMuter.h"

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tarvish {

namespace {

void removeRecord(const std::filesystem::path& record) {
    // The error_code overload doesn't throw when removal fails, which matters because the
    // destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
}

std::string describe(const PlaybackStreamRecord& stream) {
    return stream.application.empty() ? "stream " + std::to_string(stream.id) : stream.application;
}

// A refusal is only logged, so the remaining keys still get their turn.
void putBack(PlaybackStreams& streams, const std::string& memoryKey, std::optional<bool> muted) {
    if (!streams.setRememberedMute(memoryKey, muted))
        Log::info("mute other apps: could not put back the server's memory of " + memoryKey);
}

} // namespace

OtherAppsMuter::OtherAppsMuter(PlaybackStreams& streams, std::filesystem::path record)
    : streams_(streams), record_(std::move(record)) {}

OtherAppsMuter::~OtherAppsMuter() { restore(); }

bool OtherAppsMuter::silences(const PlaybackStreamRecord& stream) const {
    // A stream already muted is somebody else's choice and is left alone, unless the mute came
    // from the memory changed here.
    if (stream.pid == ::getpid() || (stream.muted && !mutedByOurMemory(stream))) return false;
    // A stream can be both listed by mute and announced by the watch; the id check keeps it from
    // being entered twice.
    return std::none_of(muted_.begin(), muted_.end(), [&](const Muted& muted) { return muted.id == stream.id; });
}

// A stream that starts while active, of a kind muted here, starts muted because the server remembers
// that mute: it is ours to give back.
bool OtherAppsMuter::mutedByOurMemory(const PlaybackStreamRecord& stream) const {
    auto remembered = remembered_.find(stream.memoryKey);
    // An empty optional also differs from true, so a key that held false or no entry counts as
    // ours. A key that held true was muted beforehand, and its streams stay muted.
    return stream.muted && !stream.memoryKey.empty() && remembered != remembered_.end() && remembered->second != true;
}

void OtherAppsMuter::noteMemory(const PlaybackStreamRecord& stream,
                                const std::optional<std::map<std::string, bool>>& memory) {
    // The first value noted for a key wins, since a later reading would return the mute set here.
    // Unreadable memory notes nothing, so it isn't mistaken for "no entry".
    if (stream.memoryKey.empty() || !memory || remembered_.contains(stream.memoryKey)) return;
    auto entry = memory->find(stream.memoryKey);
    remembered_[stream.memoryKey] = entry == memory->end() ? std::nullopt : std::optional<bool>(entry->second);
}

bool OtherAppsMuter::writeRecord() {
    nlohmann::json streams = nlohmann::json::array();
    for (const auto& muted : muted_)
        streams.push_back({{"id", muted.id},
                           {"pid", muted.pid ? nlohmann::json(*muted.pid) : nlohmann::json(nullptr)},
                           {"application", muted.application}});
    nlohmann::json memory = nlohmann::json::object();
    // Null stands for "no entry before", as in {"a": false, "b": null}, and repair reads it back
    // that way.
    for (const auto& [key, muted] : remembered_) memory[key] = muted ? nlohmann::json(*muted) : nlohmann::json(nullptr);
    try {
        Files::createPrivateDirectory(record_.parent_path());
        Files::writeAtomically(record_,
                               nlohmann::json{{"server", server_}, {"streams", streams}, {"memory", memory}}.dump());
        return true;
    } catch (const std::exception& error) {
        // Never silence what a crash could not give back.
        Log::info(std::string("mute other apps: could not record what is muted: ") + error.what());
        return false;
    }
}

bool OtherAppsMuter::mute() {
    std::unique_ptr<AudioWatch> discarded; // ends after the guard below has released the lock
    std::lock_guard guard(lock_);
    if (active_) return true;
    // Watching first, so that no stream starting meanwhile is missed; its notification waits for the lock.
    watch_ = streams_.watchNewStreams([this](std::uint32_t id) { streamAppeared(id); });
    auto server = streams_.serverInstance();
    auto streams = streams_.list();
    if (!server || !streams || !watch_) {
        Log::info("mute other apps: the audio server is unreachable");
        discarded = std::move(watch_);
        return false;
    }
    server_ = *server;
    muted_.clear();
    remembered_.clear();
    // Read before the first setMuted, while it still holds the earlier values.
    const auto memory = streams_.rememberedMutes();
    for (const auto& stream : *streams)
        if (silences(stream)) {
            muted_.push_back({stream.id, stream.pid, stream.application});
            noteMemory(stream, memory);
        }
    if (!writeRecord()) {
        muted_.clear();
        remembered_.clear();
        discarded = std::move(watch_);
        return false;
    }
    // A stream that ended meanwhile cannot be muted; restoring skips it as it is gone.
    for (const auto& muted : muted_) streams_.setMuted(muted.id, true);
    // Notifications that waited for the lock now see the complete list and add only what it lacks.
    active_ = true;
    Log::info("muted other apps (" + std::to_string(muted_.size()) + " streams, excluding Corvane)");
    return true;
}

void OtherAppsMuter::streamAppeared(std::uint32_t id) {
    std::lock_guard guard(lock_);
    // Reached by a notification that got the lock after mute had failed or restore had finished.
    if (!active_) return;
    auto stream = streams_.stream(id);
    if (!stream || !silences(*stream)) return;
    muted_.push_back({stream->id, stream->pid, stream->application});
    // Remembers whether this call introduced the key, so that a failed write doesn't erase the
    // note of an earlier stream of the same kind.
    const bool newKind = !stream->memoryKey.empty() && !remembered_.contains(stream->memoryKey);
    if (newKind) noteMemory(*stream, streams_.rememberedMutes());
    if (!writeRecord()) {
        muted_.pop_back();
        if (newKind) remembered_.erase(stream->memoryKey);
        return;
    }
    // A stream that started muted needs no call, but it is already in the list, so restore unmutes
    // it.
    if (stream->muted || streams_.setMuted(id, true)) Log::info("muted other apps: new stream of " + describe(*stream));
}

void OtherAppsMuter::restore() {
    std::unique_ptr<AudioWatch> watch;
    {
        std::lock_guard guard(lock_);
        if (!active_) return;
        // active_ stays true here, so a notification under way still records its stream before the
        // list is walked.
        watch = std::move(watch_);
    }
    // Waits for a notification under way, which may still add a stream to give back.
    watch.reset();
    std::lock_guard guard(lock_);
    // Stream numbers name the same streams only on the same run of the server.
    if (streams_.serverInstance() == server_) {
        for (const auto& muted : muted_) {
            auto stream = streams_.stream(muted.id);
            // The pid guards against an id now used by another process; a stream unmuted in the
            // meantime is skipped.
            if (stream && stream->pid == muted.pid && stream->muted) streams_.setMuted(muted.id, false);
        }
        // A stream that started just before, whose notification had not come when watching stopped.
        if (auto streams = streams_.list())
            for (const auto& stream : *streams)
                if (mutedByOurMemory(stream) && silences(stream)) streams_.setMuted(stream.id, false);
    }
    // After the unmutes, which the server remembers too.
    for (const auto& [key, muted] : remembered_) putBack(streams_, key, muted);
    muted_.clear();
    remembered_.clear();
    active_ = false;
    // Until this point a crash leaves the record for repair to work from.
    removeRecord(record_);
    Log::info("unmuted other apps");
}

bool OtherAppsMuter::isActive() const {
    std::lock_guard guard(lock_);
    return active_;
}

// Takes no lock and removes the record at the end, so it has to run before a muter starts using
// the same path.
void OtherAppsMuter::repair(PlaybackStreams& streams, const std::filesystem::path& record) {
    auto text = Files::read(record);
    if (!text) return;
    auto server = streams.serverInstance();
    if (!server) return;
    // With exceptions off, damaged text gives a discarded value that is no object: both blocks are
    // skipped and the record is still removed.
    auto saved = nlohmann::json::parse(*text, nullptr, false);
    int unmuted = 0;
    if (saved.is_object() && saved.contains("server") && saved["server"] == *server && saved.contains("streams") &&
        saved["streams"].is_array())
        for (const auto& entry : saved["streams"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_unsigned()) continue;
            std::optional<std::int32_t> pid;
            // A null or missing pid stays empty and matches only a stream that reports none.
            if (entry.contains("pid") && entry["pid"].is_number_integer()) pid = entry["pid"].get<std::int32_t>();
            auto stream = streams.stream(entry["id"].get<std::uint32_t>());
            if (stream && stream->pid == pid && stream->muted && streams.setMuted(stream->id, false)) ++unmuted;
        }
    // The memory outlives the server's restarts.
    if (saved.is_object() && saved.contains("memory") && saved["memory"].is_object())
        for (const auto& [key, before] : saved["memory"].items()) {
            // Any other type is skipped, as get<bool> would throw on it.
            if (!before.is_null() && !before.is_boolean()) continue;
            putBack(streams, key, before.is_null() ? std::nullopt : std::optional<bool>(before.get<bool>()));
        }
    removeRecord(record);
    Log::info("unmuted " + std::to_string(unmuted) + " streams that an earlier run left muted");
}

} // namespace tarvish
