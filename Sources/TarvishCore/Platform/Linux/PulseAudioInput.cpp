// Capture through PulseAudio record streams. The server resamples to the system's format; a stream is
// pinned to its device (it is never moved), so a device that goes away ends the stream. Where the
// server runs echo cancellers (module-echo-cancel, on PulseAudio and in PipeWire's service), an echo-
// cancelled stream records from the canceller of its device, or from one loaded for the stream alone
// on its device and the output that plays now. Asking the filter module for one does not do: it pairs
// a canceller only with a program that also plays, as a call does.

#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Platform/Linux/PulseConnection.h"

#include <fmt/format.h>

#include "TarvishCore/Support/Log.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tarvish {

namespace {

constexpr std::uint32_t rate = 16000;
// The server's echo cancellers are sources named after them: PulseAudio's are "<device>.echo-cancel"
// unless configured otherwise, PipeWire's "echo-cancel-source".
bool isEchoCanceller(std::string_view source) { return source.find("echo-cancel") != std::string_view::npos; }

constexpr std::string_view notAnswering = "the audio server does not answer";

// The cancellers this program loads are named after the process that loaded them.
constexpr std::string_view cancellerPrefix = "corvane-";

// With a context from the notification queue or a worker. A canceller unloaded while its audio still
// flows can crash the server (PipeWire's PulseAudio service, 0.3.65, does): it is stopped first.
void unloadCanceller(PulseConnection& connection, std::uint32_t module, const std::string& name) {
    connection.withContext([&](pa_context* context) {
        connection.await(pa_context_suspend_source_by_name(context, name.c_str(), 1, nullptr, nullptr));
        const std::string sink = name + ".sink";
        connection.await(pa_context_suspend_sink_by_name(context, sink.c_str(), 1, nullptr, nullptr));
        connection.await(pa_context_unload_module(context, module, nullptr, nullptr));
    });
}

// A canceller this program loaded, as its module's arguments name it: its source
// ("corvane-<pid>-<n>.echo-cancel") and the process that loaded it.
struct OwnCanceller {
    std::string name;
    pid_t loader = 0;
};

std::optional<OwnCanceller> ownCanceller(std::string_view arguments) {
    constexpr std::string_view key = "source_name=";
    const auto at = arguments.find(fmt::format("{}{}", key, cancellerPrefix));
    if (at == std::string_view::npos) return std::nullopt;
    auto name = arguments.substr(at + key.size());
    name = name.substr(0, name.find_first_of(" \t"));
    const auto digits = name.substr(cancellerPrefix.size());
    pid_t pid = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, pid);
    if (error != std::errc() || end == digits.data() || end == last || *end != '-') return std::nullopt;
    return OwnCanceller{std::string(name), pid};
}

// Whether `pid` is another running copy of this program (whose cancellers are still in use).
bool isRunningCopy(pid_t pid) {
    const auto command = [](const std::string& path) {
        std::ifstream file(path);
        std::string name;
        std::getline(file, name);
        return name;
    };
    const std::string theirs = command(fmt::format("/proc/{}/comm", pid));
    return !theirs.empty() && theirs == command("/proc/self/comm");
}

class PulseInputStream final : public AudioInputStream {
public:
    PulseInputStream(PulseConnection& connection, AudioInputHandlers handlers)
        : connection_(connection), handlers_(std::move(handlers)), stopped_(connection.makeNotification()) {}

    ~PulseInputStream() override {
        connection_.locked([this] { release(); });
        // Outside the loop's lock: a notification under way may need it to finish.
        connection_.end(*stopped_);
        // Unloaded on the cancellers' queue: whoever ends the recording does not wait for the server.
        if (canceller_)
            unloads_->post([connection = &connection_, module = *canceller_, name = cancellerName_] {
                unloadCanceller(*connection, module, name);
            });
    }

    // A canceller loaded for this stream alone: it goes with the stream.
    void own(std::uint32_t cancellerModule, std::string name, SerialQueue& unloads) {
        canceller_ = cancellerModule;
        cancellerName_ = std::move(name);
        unloads_ = &unloads;
    }

    void open(const std::string& sourceUID, double chunkSeconds) {
        std::string failure = "the audio server is unreachable";
        connection_.withContext([&](pa_context* context) {
            const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "dictation");
            stream_ = pa_stream_new_with_proplist(context, "dictation", &format, nullptr, properties);
            pa_proplist_free(properties);
            if (!stream_) {
                failure = pa_strerror(pa_context_errno(context));
                return;
            }
            pa_stream_set_state_callback(stream_, onState, this);
            pa_stream_set_read_callback(stream_, onReadable, this);
            const auto frames = static_cast<std::uint32_t>(std::lround(chunkSeconds * rate));
            pa_buffer_attr buffering{};
            buffering.maxlength = static_cast<std::uint32_t>(-1);
            buffering.fragsize = std::max<std::uint32_t>(frames, 1) * sizeof(float);
            auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            bool answered = false;
            if (pa_stream_connect_record(stream_, sourceUID.c_str(), &buffering, flags) == 0)
                answered = connection_.waitUntil([this] {
                    auto state = pa_stream_get_state(stream_);
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                });
            if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
                ready_ = true;
                onCanceller_ = isEchoCanceller(sourceUID);
                cancellerLate_ = onCanceller_ && !awaitRunning(context, sourceUID);
                return;
            }
            failure = answered ? pa_strerror(pa_context_errno(context)) : std::string(notAnswering);
            release();
        });
        if (!ready_) throw AudioInputError(failure);
    }

    bool cancelsEcho() const override { return onCanceller_; }
    bool cancellerLate() const override { return cancellerLate_; }

private:
    // A canceller's source starts running only after the stream that records it is connected; until it
    // runs, what the microphone says does not reach the recording, and a call's first words would be
    // lost. The recording begins once it runs, or the bound has passed (false). With the loop locked.
    bool awaitRunning(pa_context* context, const std::string& source) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(PulseConnection::requestBoundMicroseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<pa_source_state_t> state;
            const bool answered = connection_.await(pa_context_get_source_info_by_name(
                context, source.c_str(),
                [](pa_context*, const pa_source_info* info, int endOfList, void* result) {
                    if (!endOfList && info) *static_cast<std::optional<pa_source_state_t>*>(result) = info->state;
                },
                &state));
            if (!answered) return false;
            if (state == PA_SOURCE_RUNNING) return true;
            connection_.pause(10'000);
        }
        return false;
    }

    static void onState(pa_stream* stream, void* self) {
        auto* input = static_cast<PulseInputStream*>(self);
        input->connection_.signal();
        auto state = pa_stream_get_state(stream);
        if (input->ready_ && !PA_STREAM_IS_GOOD(state) && !input->reportedStop_) {
            input->reportedStop_ = true;
            if (input->handlers_.stopped) input->connection_.post(input->stopped_, input->handlers_.stopped);
        }
    }

    static void onReadable(pa_stream* stream, std::size_t, void* self) {
        auto* input = static_cast<PulseInputStream*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            // A hole in the stream (no data) is skipped.
            if (data && input->handlers_.samples)
                input->handlers_.samples({static_cast<const float*>(data), bytes / sizeof(float)});
            pa_stream_drop(stream);
        }
    }

    // With the loop locked.
    void release() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    PulseConnection& connection_;
    AudioInputHandlers handlers_;
    std::shared_ptr<PulseNotification> stopped_;
    pa_stream* stream_ = nullptr; // the fields below change only with the loop locked
    bool ready_ = false;
    bool reportedStop_ = false;
    bool onCanceller_ = false; // set once, when opened
    bool cancellerLate_ = false; // ... as is this
    std::optional<std::uint32_t> canceller_;
    std::string cancellerName_;
    SerialQueue* unloads_ = nullptr;
};

// A running echo canceller of the server, and the input it cancels on when it says.
struct EchoCanceller {
    std::string uid;
    std::string master;
};

class PulseAudioInput final : public AudioInput {
public:
    std::unique_ptr<AudioInputStream> open(const std::string& deviceUID, double chunkSeconds, bool echoCancel,
                                           AudioInputHandlers handlers) override {
        auto stream = std::make_unique<PulseInputStream>(connection_, std::move(handlers));
        auto canceller = echoCancel ? cancellerFor(deviceUID, *stream) : std::nullopt;
        stream->open(canceller ? *canceller : deviceUID, chunkSeconds);
        return stream;
    }

    void removeLeftoverCancellers() override {
        struct Leftover {
            std::uint32_t module;
            std::string name;
        };
        std::vector<Leftover> leftovers;
        connection_.withContext([&](pa_context* context) {
            connection_.await(pa_context_get_module_info_list(
                context,
                [](pa_context*, const pa_module_info* info, int endOfList, void* result) {
                    if (endOfList || !info->name || std::string_view(info->name) != "module-echo-cancel" || !info->argument)
                        return;
                    auto canceller = ownCanceller(info->argument);
                    if (!canceller || canceller->loader == ::getpid() || isRunningCopy(canceller->loader)) return;
                    static_cast<std::vector<Leftover>*>(result)->push_back({info->index, std::move(canceller->name)});
                },
                &leftovers));
        });
        for (const auto& leftover : leftovers) {
            Log::info("mic: removing the echo canceller " + leftover.name + " left by an earlier run");
            unloadCanceller(connection_, leftover.module, leftover.name);
        }
    }

    std::optional<std::string> echoCancellationProblem() override {
        auto cancellers = echoCancellers();
        if (!cancellers) return "the audio server is unreachable";
        if (cancellers->empty()) return "the audio server runs no echo canceller (module-echo-cancel)";
        return std::nullopt;
    }

private:
    // The canceller of this input, else one loaded for `stream`. A canceller that does not name its
    // input (PipeWire's) is the server's pairing of its own default devices, never taken for this one.
    std::optional<std::string> cancellerFor(const std::string& deviceUID, PulseInputStream& stream) {
        // A canceller still being unloaded holds its input: the next one waits until it is gone.
        unloads_.sync([] {});
        auto cancellers = echoCancellers().value_or(std::vector<EchoCanceller>{});
        for (const auto& canceller : cancellers)
            if (canceller.master == deviceUID) return canceller.uid;
        if (cancellers.empty()) return std::nullopt;
        return loadCanceller(deviceUID, stream);
    }

    // A canceller on `input` and the default output, owned by `stream`; none when the server refuses.
    std::optional<std::string> loadCanceller(const std::string& input, PulseInputStream& stream) {
        // Device names go into the module's argument text: only plain ones, which need no quoting.
        const auto plain = [](const std::string& name) {
            return !name.empty() && name.find_first_of(" \t\n\r\"'\\=") == std::string::npos;
        };
        if (!plain(input)) return std::nullopt;
        static std::atomic<unsigned> made{0};
        const std::string name = fmt::format("{}{}-{}.echo-cancel", cancellerPrefix, ::getpid(), ++made);
        std::optional<std::uint32_t> module;
        connection_.withContext([&](pa_context* context) {
            std::string output;
            connection_.await(pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* result) {
                    if (info && info->default_sink_name) *static_cast<std::string*>(result) = info->default_sink_name;
                },
                &output));
            if (!plain(output)) return;
            const std::string arguments =
                fmt::format("source_master={} sink_master={} source_name={} sink_name={}.sink", input, output, name, name);
            connection_.await(pa_context_load_module(
                context, "module-echo-cancel", arguments.c_str(),
                [](pa_context*, std::uint32_t index, void* result) {
                    if (index != PA_INVALID_INDEX) *static_cast<std::optional<std::uint32_t>*>(result) = index;
                },
                &module));
        });
        if (!module) return std::nullopt;
        stream.own(*module, name, unloads_);
        return name;
    }

    std::optional<std::vector<EchoCanceller>> echoCancellers() {
        std::vector<EchoCanceller> cancellers;
        bool listed = false;
        connection_.withContext([&](pa_context* context) {
            listed = connection_.await(pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* info, int endOfList, void* result) {
                    if (endOfList || !info->name || info->monitor_of_sink != PA_INVALID_INDEX || !isEchoCanceller(info->name))
                        return;
                    static_cast<std::vector<EchoCanceller>*>(result)->push_back(
                        {info->name, property(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE)});
                },
                &cancellers));
        });
        if (!listed) return std::nullopt;
        return cancellers;
    }

    PulseConnection& connection_ = PulseConnection::shared();
    // The cancellers loaded for recordings are unloaded here, in the order the recordings end.
    SerialQueue unloads_{"corvane.mic.cancellers"};
};

} // namespace

AudioInput& systemAudioInput() {
    static PulseAudioInput input;
    return input;
}

} // namespace tarvish
