/*
 * Plays mono float samples through a PulseAudio stream, asking the fill function for them whenever
 * the server wants more. Opening a queue starts a loop thread and blocks until the server accepts
 * or refuses the connection; starting adds a stream to it, and stopping drops the stream but keeps
 * the connection. Callers check a state under the loop's lock and wait, and callbacks on the loop
 * thread signal them to look again. Starting, stopping and choosing a device take that lock, so
 * they must not be called from the fill function.
 */
#include "TarvishCore/Platform/Linux/PulseAudioOutputQueue.h"

#include "TarvishCore/Support/AppName.h"

#include <pulse/pulseaudio.h>

namespace tarvish {

namespace {

// Holds the main loop's lock for one scope.
struct LoopLock {
    explicit LoopLock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;
    pa_threaded_mainloop* loop;
};

// Waits, with the lock held, until the operation is done.
void await(pa_threaded_mainloop* loop, pa_operation* operation) {
    // Each wait gives up the lock while it sleeps, so callbacks can run; the state is read again
    // after every wake because other signals also end a wait.
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

// Lives in setDevice's frame and is reached through the callback's data pointer, so that frame
// must last until the operation has ended.
struct DeviceLookup {
    pa_threaded_mainloop* loop;
    bool found = false;
};

} // namespace

std::unique_ptr<AudioOutputQueue> AudioOutputQueue::create(const std::string& label, const Format& format, Fill fill) {
    return PulseAudioOutputQueue::open(label, format, std::move(fill));
}

PulseAudioOutputQueue::PulseAudioOutputQueue(std::string label, const Format& format, Fill fill)
    : label_(std::move(label)), format_(format), fill_(std::move(fill)) {}

std::unique_ptr<PulseAudioOutputQueue> PulseAudioOutputQueue::open(const std::string& label, const Format& format,
                                                                   Fill fill) {
    std::unique_ptr<PulseAudioOutputQueue> queue(new PulseAudioOutputQueue(label, format, std::move(fill)));
    // The destructor releases whatever a failed connect had already made.
    if (!queue->connect()) return nullptr;
    return queue;
}

bool PulseAudioOutputQueue::connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_threaded_mainloop_set_name(loop_, label_.c_str());
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), AppName::folder);
    if (!context_) return false;
    pa_context_set_state_callback(context_, signal, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // Taken before the thread starts, so no state change can slip in between reading the state and
    // waiting for its signal.
    LoopLock lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(loop_);
    return state == PA_CONTEXT_READY;
}

PulseAudioOutputQueue::~PulseAudioOutputQueue() {
    if (loop_ && context_) {
        stop();
        LoopLock lock(loop_);
        // Cleared first, because disconnecting changes the state and would call it again.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    // Needs the lock released, which the scope above ensures: this joins the loop thread, which
    // may need the lock to finish.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) pa_context_unref(context_);
    if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseAudioOutputQueue::signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void PulseAudioOutputQueue::streamChanged(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

bool PulseAudioOutputQueue::setDevice(const std::string& uid) {
    LoopLock lock(loop_);
    DeviceLookup lookup{loop_};
    await(loop_, pa_context_get_sink_info_by_name(
                     context_, uid.c_str(),
                     [](pa_context*, const pa_sink_info* info, int, void* data) {
                         auto* lookup = static_cast<DeviceLookup*>(data);
                         if (info) lookup->found = true;
                         pa_threaded_mainloop_signal(lookup->loop, 0);
                     },
                     &lookup));
    // Only the next start reads this, so a stream that is playing stays where it is. An unknown
    // name keeps the earlier choice.
    if (lookup.found) device_ = uid;
    return lookup.found;
}

bool PulseAudioOutputQueue::start() {
    LoopLock lock(loop_);
    if (stream_) return true;
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate), 1};
    stream_ = pa_stream_new(context_, label_.c_str(), &sampleFormat, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, streamChanged, loop_);
    // Set before connecting so that the first request for data finds it; the fill function may
    // therefore run before start returns.
    pa_stream_set_write_callback(stream_, writable, this);
    // The server keeps the queue's buffers ahead and asks for one buffer at a time.
    const auto bufferBytes = static_cast<std::uint32_t>(format_.bufferFrames * sizeof(float));
    // With 512 frames and 3 buffers, one buffer is 2048 bytes and the target length 6144. The
    // fields set to -1 are left to the server.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), bufferBytes * static_cast<std::uint32_t>(format_.bufferCount),
                                    static_cast<std::uint32_t>(-1), bufferBytes, static_cast<std::uint32_t>(-1)};
    bool ready = pa_stream_connect_playback(stream_, device_ ? device_->c_str() : nullptr, &attributes, PA_STREAM_NOFLAGS,
                                            nullptr, nullptr) == 0;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    while (ready && (state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
        pa_threaded_mainloop_wait(loop_);
    ready = ready && state == PA_STREAM_READY;
    // Clearing stream_ lets a later start try again instead of taking the failed stream for a
    // playing one.
    if (!ready) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    return ready;
}

void PulseAudioOutputQueue::stop() {
    LoopLock lock(loop_);
    if (!stream_) return;
    // Callbacks run under the loop's lock, so none runs once these are cleared.
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// Serves one request in as many pieces as the server's buffers need. A request for 10 bytes gives
// 2 samples (8 bytes), and the 2 bytes left over end the loop.
void PulseAudioOutputQueue::writable(pa_stream* stream, std::size_t bytes, void* data) {
    auto* queue = static_cast<PulseAudioOutputQueue*>(data);
    while (bytes >= sizeof(float)) {
        void* buffer = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer || size < sizeof(float)) return;
        // The buffer offered may be smaller or larger than what was asked for, so the smaller of
        // the two counts, rounded down to whole samples.
        const std::size_t frames = std::min(size, bytes) / sizeof(float);
        // The whole span is sent whatever the fill function leaves in it, so silence has to be
        // written as zeros.
        queue->fill_(std::span<float>(static_cast<float*>(buffer), frames));
        pa_stream_write(stream, buffer, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= frames * sizeof(float);
    }
}

} // namespace tarvish
