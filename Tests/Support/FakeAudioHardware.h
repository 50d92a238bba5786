#pragma once

#include "Support/FakeWatches.h"
#include "TarvishCore/Platform/AudioHardware.h"

#include <chrono>
#include <mutex>

namespace tarvish::testing {

// An audio server's devices as the test sets them up. Writes change the records as a server would;
// notifications run when the test calls notify or switchDefaultInput, on the test's thread (standing in
// for the layer's notification queue). Any thread may use it.
class FakeAudioHardware final : public AudioHardware {
public:
    void setDevices(AudioDirection direction, std::vector<AudioDeviceRecord> devices);
    void setDefault(AudioDirection direction, std::optional<std::string> uid);
    // None: the list cannot be read.
    void setCaptureStreams(std::optional<std::vector<CaptureStreamRecord>> streams);
    // Writes are refused from now on (or again accepted).
    void refuseWrites(bool refuse);
    // From now on the device lists and defaults take this long to answer, as a busy audio server's do.
    void answerAfter(std::chrono::milliseconds delay);
    // The server stops answering (or answers again): every call fails at once meanwhile.
    void setAnswering(bool answering);
    // How many times the inputs were listed.
    int inputListings() const;
    // Changes a device's record, as the user or another program would, without notifying.
    void change(AudioDirection direction, std::uint32_t id, const std::function<void(AudioDeviceRecord&)>& edit);
    std::optional<AudioDeviceRecord> device(AudioDirection direction, std::uint32_t id) const;

    // Runs the watches of this output.
    void notifyOutputChanged(std::uint32_t id);
    // Makes `uid` the default input and runs the default-input watches.
    void switchDefaultInput(std::string uid);
    std::size_t watchCount() const;

    std::vector<AudioDeviceRecord> devices(AudioDirection direction) override;
    std::optional<std::string> defaultDevice(AudioDirection direction) override;
    std::optional<std::vector<CaptureStreamRecord>> captureStreams() override;
    bool setMuted(std::uint32_t outputID, bool muted) override;
    bool setVolume(std::uint32_t outputID, const std::vector<float>& levels) override;
    bool isAnswering() override;
    std::unique_ptr<AudioWatch> watchOutput(std::uint32_t outputID, std::function<void()> changed) override;
    std::unique_ptr<AudioWatch> watchDefaultInput(std::function<void()> changed) override;

private:
    // Which output changed; none: the default input.
    using Change = std::optional<std::uint32_t>;
    void waitToAnswer() const;
    template <typename Value>
    bool write(std::uint32_t outputID, std::optional<Value> AudioDeviceRecord::*control, Value value);

    mutable std::mutex mutex_;
    std::vector<AudioDeviceRecord> inputs_;
    std::vector<AudioDeviceRecord> outputs_;
    std::optional<std::string> defaultInput_;
    std::optional<std::string> defaultOutput_;
    std::optional<std::vector<CaptureStreamRecord>> captureStreams_ = std::vector<CaptureStreamRecord>{};
    bool refuseWrites_ = false;
    bool answering_ = true;
    std::chrono::milliseconds answerDelay_{0};
    int inputListings_ = 0;
    FakeWatches<Change> watches_;
};

} // namespace tarvish::testing
