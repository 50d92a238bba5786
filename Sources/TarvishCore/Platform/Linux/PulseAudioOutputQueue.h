#pragma once

#include "TarvishCore/Platform/AudioOutputQueue.h"

#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tarvish {

// A PulseAudio playback stream (also served by PipeWire's pulse server) on a threaded main loop of its
// own, named after the queue's label; the fill function runs on that loop's thread.
class PulseAudioOutputQueue final : public AudioOutputQueue {
public:
    // Nothing when the sound server cannot be reached.
    static std::unique_ptr<PulseAudioOutputQueue> open(const std::string& label, const Format& format, Fill fill);
    ~PulseAudioOutputQueue() override;

    bool setDevice(const std::string& uid) override;
    bool start() override;
    void stop() override;

private:
    PulseAudioOutputQueue(std::string label, const Format& format, Fill fill);
    bool connect();
    static void signal(pa_context* context, void* loop);
    static void streamChanged(pa_stream* stream, void* loop);
    static void writable(pa_stream* stream, std::size_t bytes, void* queue);

    std::string label_;
    Format format_;
    Fill fill_;
    std::optional<std::string> device_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr; // present while playing
};

} // namespace tarvish
