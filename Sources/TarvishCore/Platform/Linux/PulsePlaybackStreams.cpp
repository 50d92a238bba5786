// Other processes' playback streams through PulseAudio: the sink inputs.

#include "TarvishCore/Platform/Linux/PulseConnection.h"
#include "TarvishCore/Platform/PlaybackStreams.h"

#include <algorithm>
#include <fmt/format.h>
#include <pulse/ext-stream-restore.h>

namespace tarvish {

namespace {

// The server's stream memory names a stream by the first of these that it has. PulseAudio also notes
// the name on the stream; PipeWire's server does not, but names its entries the same way.
std::string memoryKey(const pa_proplist* properties) {
    std::string noted = property(properties, "module-stream-restore.id");
    if (!noted.empty()) return noted;
    const std::pair<const char*, const char*> kinds[] = {{PA_PROP_MEDIA_ROLE, "media-role"},
                                                          {PA_PROP_APPLICATION_ID, "application-id"},
                                                          {PA_PROP_APPLICATION_NAME, "application-name"},
                                                          {PA_PROP_MEDIA_NAME, "media-name"}};
    for (const auto& [key, kind] : kinds) {
        std::string value = property(properties, key);
        if (!value.empty()) return fmt::format("sink-input-by-{}:{}", kind, value);
    }
    return "";
}

PlaybackStreamRecord describe(const pa_sink_input_info& info) {
    std::string application = property(info.proplist, PA_PROP_APPLICATION_NAME);
    if (application.empty()) application = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    return {info.index, processID(info.proplist), application, info.mute != 0, memoryKey(info.proplist)};
}

// One entry of the server's stream memory, owning its texts.
struct MemoryEntry {
    std::string name;
    pa_channel_map channels;
    pa_cvolume volume;
    std::string device;
    bool muted;
};

struct MemoryRead {
    std::vector<MemoryEntry> entries;
    bool failed = false;
};

void onMemoryEntry(pa_context*, const pa_ext_stream_restore_info* info, int endOfList, void* result) {
    auto* read = static_cast<MemoryRead*>(result);
    if (endOfList < 0) read->failed = true; // the server keeps no stream memory
    if (endOfList || !info) return;
    // Only playback streams are ever muted here.
    if (!info->name || !std::string_view(info->name).starts_with("sink-input-")) return;
    read->entries.push_back({info->name, info->channel_map, info->volume, info->device ? info->device : "", info->mute != 0});
}

void onSuccess(pa_context*, int success, void* accepted) { *static_cast<bool*>(accepted) = success != 0; }

void onStream(pa_context*, const pa_sink_input_info* info, int endOfList, void* result) {
    if (!endOfList) static_cast<std::vector<PlaybackStreamRecord>*>(result)->push_back(describe(*info));
}

class PulsePlaybackStreams final : public PlaybackStreams {
public:
    std::optional<std::string> serverInstance() override {
        std::optional<std::string> instance;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* result) {
                    // A random number the server draws when it starts.
                    if (info) *static_cast<std::optional<std::string>*>(result) = fmt::format("{:08x}", info->cookie);
                },
                &instance));
        });
        return instance;
    }

    std::optional<std::vector<PlaybackStreamRecord>> list() override {
        std::vector<PlaybackStreamRecord> streams;
        bool read = false;
        connection_.withContext([&](pa_context* context) {
            read = connection_.await(pa_context_get_sink_input_info_list(context, onStream, &streams));
        });
        if (!read) return std::nullopt;
        return streams;
    }

    std::optional<PlaybackStreamRecord> stream(std::uint32_t id) override {
        std::vector<PlaybackStreamRecord> streams;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_get_sink_input_info(context, id, onStream, &streams));
        });
        if (streams.empty()) return std::nullopt;
        return streams.front();
    }

    bool setMuted(std::uint32_t id, bool muted) override {
        bool accepted = false;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_set_sink_input_mute(
                context, id, muted, [](pa_context*, int success, void* result) { *static_cast<bool*>(result) = success; },
                &accepted));
        });
        return accepted;
    }

    std::optional<std::map<std::string, bool>> rememberedMutes() override {
        auto read = readMemory();
        if (!read) return std::nullopt;
        std::map<std::string, bool> mutes;
        for (const auto& entry : *read) mutes[entry.name] = entry.muted;
        return mutes;
    }

    // An entry that did not exist is first written as unmuted and then deleted. PulseAudio forgets it,
    // as it was before. PipeWire's PulseAudio service ignores a deletion, and its session manager keeps
    // its own memory, which it also shows this service only in part; there the entry stays, unmuted,
    // which is how a stream of that kind starts without one.
    bool setRememberedMute(const std::string& memoryKey, std::optional<bool> muted) override {
        auto read = readMemory();
        if (!read) return false;
        auto entry = std::find_if(read->begin(), read->end(), [&](const auto& entry) { return entry.name == memoryKey; });
        bool accepted = false;
        connection_.withContext([&](pa_context* context) {
            pa_ext_stream_restore_info info{};
            info.name = memoryKey.c_str();
            if (entry != read->end()) {
                info.channel_map = entry->channels;
                info.volume = entry->volume;
                info.device = entry->device.empty() ? nullptr : entry->device.c_str();
            } else {
                pa_channel_map_init(&info.channel_map);
                pa_cvolume_init(&info.volume);
            }
            info.mute = muted.value_or(false);
            // Not applied to the streams playing now: only the memory is put back.
            connection_.await(pa_ext_stream_restore_write(context, PA_UPDATE_REPLACE, &info, 1, 0, onSuccess, &accepted));
            if (muted) return;
            // Also after a refused write: where deleting works, it alone is enough.
            bool deleted = false;
            const char* names[] = {memoryKey.c_str(), nullptr};
            connection_.await(pa_ext_stream_restore_delete(context, names, onSuccess, &deleted));
            accepted = accepted && deleted;
        });
        return accepted;
    }

    std::unique_ptr<AudioWatch> watchNewStreams(std::function<void(std::uint32_t)> appeared) override {
        return connection_.subscribe(PA_SUBSCRIPTION_MASK_SINK_INPUT,
                                     [appeared = std::move(appeared)](auto, auto type, std::uint32_t index) {
                                         if (type == PA_SUBSCRIPTION_EVENT_NEW) appeared(index);
                                     });
    }

private:
    std::optional<std::vector<MemoryEntry>> readMemory() {
        MemoryRead read;
        bool answered = connection_.withContext([&](pa_context* context) {
            if (!connection_.await(pa_ext_stream_restore_read(context, onMemoryEntry, &read))) read.failed = true;
        });
        if (!answered || read.failed) return std::nullopt;
        return std::move(read.entries);
    }

    PulseConnection& connection_ = PulseConnection::shared();
};

} // namespace

PlaybackStreams& systemPlaybackStreams() {
    static PulsePlaybackStreams streams;
    return streams;
}

} // namespace tarvish
