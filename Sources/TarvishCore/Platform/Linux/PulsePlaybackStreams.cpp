// Other processes' playback streams through PulseAudio: the sink inputs.

#include "TarvishCore/Platform/Linux/PulseConnection.h"
#include "TarvishCore/Platform/PlaybackStreams.h"

#include <fmt/format.h>

namespace tarvish {

namespace {

PlaybackStreamRecord describe(const pa_sink_input_info& info) {
    std::string application = property(info.proplist, PA_PROP_APPLICATION_NAME);
    if (application.empty()) application = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    return {info.index, processID(info.proplist), application, info.mute != 0};
}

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

    std::unique_ptr<AudioWatch> watchNewStreams(std::function<void(std::uint32_t)> appeared) override {
        return connection_.subscribe(PA_SUBSCRIPTION_MASK_SINK_INPUT,
                                     [appeared = std::move(appeared)](auto, auto type, std::uint32_t index) {
                                         if (type == PA_SUBSCRIPTION_EVENT_NEW) appeared(index);
                                     });
    }

private:
    PulseConnection& connection_ = PulseConnection::shared();
};

} // namespace

PlaybackStreams& systemPlaybackStreams() {
    static PulsePlaybackStreams streams;
    return streams;
}

} // namespace tarvish
