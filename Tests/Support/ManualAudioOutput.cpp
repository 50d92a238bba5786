/*
 * Creates queues that hold no samples of their own: a pull asks the queue's fill callback for a
 * buffer, and the queues write what happens to them into the shared ManualAudioOutput, which
 * tracks the playing one.
 */
#include "Support/ManualAudioOutput.h"

namespace tarvish::testing {

class ManualAudioOutput::Queue final : public AudioOutputQueue {
public:
    Queue(ManualAudioOutput& output, Fill fill) : output_(output), fill_(std::move(fill)) {}
    ~Queue() override { stop(); }

    bool setDevice(const std::string& uid) override {
        if (!output_.devices.count(uid)) return false;
        output_.device = uid;
        return true;
    }

    bool start() override {
        if (!output_.canStart) return false;
        output_.startBuffers.clear();
        // Fills the starting buffers first, as a real queue would; `playing_` is set only
        // afterwards, so playing() does not yet report this queue during these fills.
        for (std::size_t index = 0; index < output_.format.bufferCount; ++index)
            output_.startBuffers.push_back(pull(output_.format.bufferFrames));
        output_.playing_ = this;
        return true;
    }

    void stop() override {
        // Only the playing queue counts as stopped, so a stop followed by destruction adds one,
        // and a queue that never started adds none.
        if (output_.playing_ != this) return;
        output_.playing_ = nullptr;
        ++output_.stopped;
    }

    std::vector<float> pull(std::size_t frames) {
        std::vector<float> buffer(frames);
        fill_(buffer);
        return buffer;
    }

private:
    ManualAudioOutput& output_;
    Fill fill_;
};

AudioOutputQueue::Factory ManualAudioOutput::factory() {
    return [this](const std::string& name, const AudioOutputQueue::Format& queueFormat,
                  AudioOutputQueue::Fill fill) -> std::unique_ptr<AudioOutputQueue> {
        // A refused creation leaves the count, label and format untouched.
        if (!canCreate) return nullptr;
        ++created;
        label = name;
        format = queueFormat;
        return std::make_unique<Queue>(*this, std::move(fill));
    };
}

std::vector<float> ManualAudioOutput::pull(std::size_t frames) {
    if (!playing_) return {};
    return playing_->pull(frames);
}

} // namespace tarvish::testing
