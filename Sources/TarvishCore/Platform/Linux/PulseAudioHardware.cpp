// The audio server's devices through PulseAudio: sources are the inputs, sinks the outputs.

#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/Linux/PulseConnection.h"

#include <algorithm>

namespace tarvish {

namespace {

// The loudest channel stands for the whole device. PA_VOLUME_NORM (65536) is 100 %, so 32768 gives
// 0.5 and amplified devices exceed 1.
float normalised(const pa_cvolume& volume) {
    return static_cast<float>(pa_cvolume_max(&volume)) / static_cast<float>(PA_VOLUME_NORM);
}

std::string portType(int type) {
    switch (type) {
    case PA_DEVICE_PORT_TYPE_SPEAKER: return "speaker";
    case PA_DEVICE_PORT_TYPE_HEADPHONES: return "headphones";
    case PA_DEVICE_PORT_TYPE_LINE: return "line";
    case PA_DEVICE_PORT_TYPE_MIC: return "mic";
    case PA_DEVICE_PORT_TYPE_HEADSET: return "headset";
    case PA_DEVICE_PORT_TYPE_HANDSET: return "handset";
    case PA_DEVICE_PORT_TYPE_EARPIECE: return "earpiece";
    case PA_DEVICE_PORT_TYPE_SPDIF: return "spdif";
    case PA_DEVICE_PORT_TYPE_HDMI: return "hdmi";
    case PA_DEVICE_PORT_TYPE_TV: return "tv";
    case PA_DEVICE_PORT_TYPE_USB: return "usb";
    case PA_DEVICE_PORT_TYPE_BLUETOOTH: return "bluetooth";
    case PA_DEVICE_PORT_TYPE_NETWORK: return "network";
    case PA_DEVICE_PORT_TYPE_ANALOG: return "analog";
    default: return "";
    }
}

// Serves both pa_source_info and pa_sink_info, whose fields used here have the same names. What
// differs, the monitor flag and the running state, is filled in by onSource and onSink.
template <typename Info>
AudioDeviceRecord describe(const Info& info) {
    AudioDeviceRecord device;
    // The index is what setMuted, setVolume and watchOutput take as outputID; the name in uid is
    // what defaultDevice returns.
    device.id = info.index;
    device.uid = info.name ? info.name : "";
    device.name = info.description ? info.description : "";
    device.channels = info.sample_spec.channels;
    device.sampleRate = info.sample_spec.rate;
    device.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    device.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    if (info.active_port) device.portType = portType(info.active_port->type);
    // PulseAudio counts in microseconds: 20000 becomes 0.02 seconds.
    device.latency = static_cast<double>(info.configured_latency) / 1e6;
    device.muted = info.mute != 0;
    device.volume = normalised(info.volume);
    for (std::uint8_t channel = 0; channel < info.volume.channels; ++channel)
        device.channelVolumes.push_back(static_cast<float>(info.volume.values[channel]) / static_cast<float>(PA_VOLUME_NORM));
    return device;
}

// A side stays without value when the server names no default for it.
struct ServerDefaults {
    std::optional<std::string> input;
    std::optional<std::string> output;
};

// Writes the server's verdict into the caller's bool, which starts as false, so a request that
// never gets an answer counts as refused.
void onSuccess(pa_context*, int success, void* accepted) { *static_cast<bool*>(accepted) = success != 0; }

// Each query runs inside withContext and waits there for its request, while a static callback
// fills a local variable of the caller through the void pointer. That variable must therefore
// outlive the request, and the pointer's type must match the cast in the callback.
class PulseAudioHardware final : public AudioHardware {
public:
    bool isAnswering() override { return connection_.isAnswering(); }

    // A request that brings nothing leaves the list empty, just like a server without such
    // devices; captureStreams is the query that tells the two apart.
    std::vector<AudioDeviceRecord> devices(AudioDirection direction) override {
        std::vector<AudioDeviceRecord> list;
        connection_.withContext([&](pa_context* context) {
            if (direction == AudioDirection::input)
                connection_.await(pa_context_get_source_info_list(context, onSource, &list));
            else
                connection_.await(pa_context_get_sink_info_list(context, onSink, &list));
        });
        return list;
    }

    std::optional<std::string> defaultDevice(AudioDirection direction) override {
        ServerDefaults defaults = serverDefaults();
        return direction == AudioDirection::input ? defaults.input : defaults.output;
    }

    std::optional<std::vector<CaptureStreamRecord>> captureStreams() override {
        CaptureStreams streams;
        bool read = false;
        connection_.withContext([&](pa_context* context) {
            // The sources must be read first: onCaptureStream looks each stream's source up among
            // them. If that fails, the second request is not sent and the caller gets no value
            // instead of an empty list.
            read = connection_.await(pa_context_get_source_info_list(context, onSource, &streams.sources)) &&
                   connection_.await(pa_context_get_source_output_info_list(context, onCaptureStream, &streams));
        });
        if (!read) return std::nullopt;
        return streams.list;
    }

    bool setMuted(std::uint32_t outputID, bool muted) override {
        bool accepted = false;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_set_sink_mute_by_index(context, outputID, muted, onSuccess, &accepted));
        });
        return accepted;
    }

    bool setVolume(std::uint32_t outputID, const std::vector<float>& levels) override {
        bool accepted = false;
        connection_.withContext([&](pa_context* context) {
            // The server wants a level for each of the device's channels.
            std::vector<AudioDeviceRecord> list;
            // Asked afresh for each change, because the channel count decides how many levels are
            // sent. An unknown index leaves the list empty and the call returns false.
            connection_.await(pa_context_get_sink_info_by_index(context, outputID, onSink, &list));
            if (list.empty() || levels.empty() || list.front().channels > PA_CHANNELS_MAX) return;
            const auto channels = list.front().channels;
            // Either one level for all channels or exactly one for each; two levels for a
            // six-channel device are refused.
            if (levels.size() != 1 && levels.size() != channels) return;
            // Together with the range check below, this ensures that the conversion to pa_volume_t
            // cannot overflow. A NaN fails both comparisons and is refused too.
            static_assert(double{AudioHardware::loudestLevel} * PA_VOLUME_NORM <= PA_VOLUME_MAX);
            if (!std::all_of(levels.begin(), levels.end(),
                             [](float level) { return level >= 0 && level <= AudioHardware::loudestLevel; }))
                return; // a level the server's type cannot hold
            pa_cvolume volume;
            volume.channels = static_cast<std::uint8_t>(channels);
            // Adding 0.5 before the cast rounds to the nearest step: 0.3 x 65536 = 19660.8 becomes
            // 19661, where plain truncation would give 19660.
            for (std::uint32_t channel = 0; channel < channels; ++channel)
                volume.values[channel] = static_cast<pa_volume_t>(
                    static_cast<double>(levels[levels.size() == 1 ? 0 : channel]) * PA_VOLUME_NORM + 0.5);
            connection_.await(pa_context_set_sink_volume_by_index(context, outputID, &volume, onSuccess, &accepted));
        });
        return accepted;
    }

    std::unique_ptr<AudioWatch> watchOutput(std::uint32_t outputID, std::function<void()> changed) override {
        return connection_.subscribe(PA_SUBSCRIPTION_MASK_SINK,
                                     [outputID, changed = std::move(changed)](auto, auto type, std::uint32_t index) {
                                         // The subscription covers all sinks, so the others are
                                         // filtered out here. Only changes count: the removal of
                                         // the output does not call back.
                                         if (type == PA_SUBSCRIPTION_EVENT_CHANGE && index == outputID) changed();
                                     });
    }

    std::unique_ptr<AudioWatch> watchDefaultInput(std::function<void()> changed) override {
        // The server reports only that something about it changed; the default input is compared here.
        auto last = std::make_shared<std::optional<std::string>>(defaultDevice(AudioDirection::input));
        // The remembered name sits behind a shared pointer, so copies of this callback compare
        // against the same value and can update it.
        return connection_.subscribe(PA_SUBSCRIPTION_MASK_SERVER,
                                     [this, last, changed = std::move(changed)](auto, auto, std::uint32_t) {
                                         auto current = defaultDevice(AudioDirection::input);
                                         // A default that disappears differs from a name and is
                                         // reported, while two readings without a default are
                                         // equal.
                                         if (current == *last) return;
                                         *last = current;
                                         changed();
                                     });
    }

private:
    static void onSource(pa_context*, const pa_source_info* info, int endOfList, void* result) {
        // PulseAudio calls once per device and then once more with endOfList set and no info, so
        // this return must come before info is used. An error arrives as a negative value and ends
        // here as well.
        if (endOfList) return;
        AudioDeviceRecord device = describe(*info);
        // A monitor source replays what a sink plays; a real input has no sink and carries
        // PA_INVALID_INDEX.
        device.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        device.running = info->state == PA_SOURCE_RUNNING;
        static_cast<std::vector<AudioDeviceRecord>*>(result)->push_back(std::move(device));
    }

    static void onSink(pa_context*, const pa_sink_info* info, int endOfList, void* result) {
        if (endOfList) return;
        AudioDeviceRecord device = describe(*info);
        device.running = info->state == PA_SINK_RUNNING;
        static_cast<std::vector<AudioDeviceRecord>*>(result)->push_back(std::move(device));
    }

    // Passed as one object because a libpulse callback gets a single pointer, and onCaptureStream
    // needs the sources as well as the list it fills.
    struct CaptureStreams {
        std::vector<AudioDeviceRecord> sources;
        std::vector<CaptureStreamRecord> list;
    };

    static void onCaptureStream(pa_context*, const pa_source_output_info* info, int endOfList, void* result) {
        if (endOfList) return;
        auto* streams = static_cast<CaptureStreams*>(result);
        std::string application = property(info->proplist, PA_PROP_APPLICATION_ID);
        // Programs that set no application id are known by the name of their binary.
        if (application.empty()) application = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        // True for a stream that records a device's output rather than a microphone. A source
        // missing from the list counts as no monitor.
        const bool ofOutput = std::any_of(streams->sources.begin(), streams->sources.end(), [&](const auto& source) {
            return source.id == info->source && source.monitor;
        });
        // A corked stream is paused: it exists but takes no audio, so only an uncorked one counts
        // as capturing.
        streams->list.push_back({processID(info->proplist), application, info->corked == 0, ofOutput});
    }

    ServerDefaults serverDefaults() {
        ServerDefaults defaults;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* result) {
                    auto* defaults = static_cast<ServerDefaults*>(result);
                    // An empty name is treated like a missing one, so callers never get an empty
                    // string as a device.
                    if (info && info->default_source_name && *info->default_source_name)
                        defaults->input = info->default_source_name;
                    if (info && info->default_sink_name && *info->default_sink_name)
                        defaults->output = info->default_sink_name;
                },
                &defaults));
        });
        return defaults;
    }

    // The connection is shared with the capture side in PulseAudioInput.
    PulseConnection& connection_ = PulseConnection::shared();
};

} // namespace

// Built on the first call, which C++ makes safe across threads, and then kept until the process
// exits, so the `this` held by watchDefaultInput's callback stays valid that long.
AudioHardware& systemAudioHardware() {
    static PulseAudioHardware hardware;
    return hardware;
}

} // namespace tarvish
