// Sound files played as PulseAudio playback streams on the default output.

#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Platform/Linux/PulseConnection.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"

#include <algorithm>

namespace tarvish {

namespace {

constexpr pa_usec_t bufferMicroseconds = 40'000;

class PulseSound final : public PlayableSound {
public:
    PulseSound(PulseConnection& connection, WaveFile::Audio audio, std::string name)
        : connection_(connection), audio_(std::move(audio)), name_(std::move(name)) {}

    ~PulseSound() override { stop(); }

    double duration() const override { return audio_.seconds(); }
    void setVolume(float volume) override { volume_ = volume; }
    void setOnFinished(std::function<void()> finished) override {
        connection_.locked([&] { finished_ = std::move(finished); });
    }
    void setOnFailed(std::function<void()> failed) override {
        connection_.locked([&] { failed_ = std::move(failed); });
    }

    // The stream is made here and fed as the server asks for more, so playing never waits and a
    // recording of any length plays to its end.
    void play() override {
        bool started = false;
        connection_.withContext([&](pa_context* context) {
            release();
            const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, audio_.sampleRate, static_cast<std::uint8_t>(audio_.channels)};
            pa_channel_map channels;
            if (!pa_channel_map_init_auto(&channels, audio_.channels, PA_CHANNEL_MAP_DEFAULT)) return;
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
            // The server remembers our sounds' volume and mute as our own, apart from every other
            // program's event sounds, which may be muted while dictating.
            pa_proplist_sets(properties, "module-stream-restore.id",
                             (std::string("sink-input-by-application-id:") + AppName::bundleID).c_str());
            pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name_.c_str());
            stream_ = pa_stream_new_with_proplist(context, name_.c_str(), &format, &channels, properties);
            pa_proplist_free(properties);
            if (!stream_) return;
            pa_stream_set_state_callback(stream_, onState, this);
            pa_stream_set_write_callback(stream_, onWritable, this);
            pa_cvolume level;
            pa_cvolume_set(&level, audio_.channels, pa_sw_volume_from_linear(volume_));
            // A short buffer asks the output for a short latency, so that the sound is heard at once:
            // the callers' delay counts on that.
            pa_buffer_attr buffering;
            buffering.maxlength = static_cast<std::uint32_t>(-1);
            buffering.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferMicroseconds, &format));
            buffering.prebuf = static_cast<std::uint32_t>(-1);
            buffering.minreq = static_cast<std::uint32_t>(-1);
            buffering.fragsize = static_cast<std::uint32_t>(-1);
            if (pa_stream_connect_playback(stream_, nullptr, &buffering, PA_STREAM_ADJUST_LATENCY, &level, nullptr) < 0)
                release();
            started = stream_ != nullptr;
        });
        if (started) return;
        std::function<void()> failed;
        connection_.locked([&] { failed = failed_; });
        if (failed) failed();
    }

    void stop() override {
        connection_.locked([this] { release(); });
    }

private:
    static void onState(pa_stream* stream, void* self) {
        auto* sound = static_cast<PulseSound*>(self);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && sound->failed_) sound->failed_();
    }

    // The server asks for `requested` bytes more; after the last of them, once all of it has been heard,
    // the stream goes, so an idle output can rest. A stop cancels the drain first: the sound is still
    // alive whenever this runs.
    static void onWritable(pa_stream* stream, std::size_t requested, void* self) {
        auto* sound = static_cast<PulseSound*>(self);
        const auto* bytes = reinterpret_cast<const char*>(sound->audio_.samples.data());
        const std::size_t total = sound->audio_.samples.size() * sizeof(float);
        if (sound->drain_) return;
        const std::size_t piece = std::min(requested, total - sound->written_);
        if (piece > 0) pa_stream_write(stream, bytes + sound->written_, piece, nullptr, 0, PA_SEEK_RELATIVE);
        sound->written_ += piece;
        if (sound->written_ < total) return;
        sound->drain_ = pa_stream_drain(
            stream,
            [](pa_stream* drained, int, void* self) {
                pa_stream_disconnect(drained);
                auto* heard = static_cast<PulseSound*>(self);
                if (heard->finished_) heard->finished_();
            },
            sound);
    }

    // With the loop locked.
    void release() {
        if (drain_) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
            drain_ = nullptr;
        }
        written_ = 0;
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    PulseConnection& connection_;
    const WaveFile::Audio audio_;
    const std::string name_;
    float volume_ = 1.0f;
    pa_stream* stream_ = nullptr;       // changes only with the loop locked
    std::function<void()> finished_;    // likewise
    std::function<void()> failed_;      // likewise
    pa_operation* drain_ = nullptr;     // likewise
    std::size_t written_ = 0;           // bytes of the samples given to the stream; likewise
};

class PulseSoundOutput final : public SoundOutput {
public:
    std::unique_ptr<PlayableSound> load(const std::filesystem::path& file) override {
        auto bytes = Files::read(file);
        auto audio = bytes ? WaveFile::decode(*bytes) : std::nullopt;
        if (!audio || audio->channels > PA_CHANNELS_MAX || !pa_sample_rate_valid(audio->sampleRate)) return nullptr;
        return std::make_unique<PulseSound>(PulseConnection::shared(), std::move(*audio), file.stem().string());
    }
};

} // namespace

SoundOutput& systemSoundOutput() {
    static PulseSoundOutput output;
    return output;
}

} // namespace tarvish
