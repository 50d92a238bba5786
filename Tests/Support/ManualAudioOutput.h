#pragma once

#include "TarvishCore/Platform/AudioOutputQueue.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish::testing {

// Output queues that play nowhere: the test pulls their buffers as the system would and sees what
// was asked of them. Queues made by factory() report to this object, which must outlive them.
class ManualAudioOutput {
public:
    AudioOutputQueue::Factory factory();

    // What the queues may do.
    bool canCreate = true;
    bool canStart = true;
    std::set<std::string> devices; // the identifiers setDevice() accepts

    // What was asked of them.
    int created = 0;
    int stopped = 0;
    std::string label;
    AudioOutputQueue::Format format{};
    std::optional<std::string> device;
    // The buffers filled when the playing queue started.
    std::vector<std::vector<float>> startBuffers;

    bool playing() const { return playing_ != nullptr; }
    // One buffer of `frames` samples from the playing queue; empty when none plays.
    std::vector<float> pull(std::size_t frames);

private:
    class Queue;
    Queue* playing_ = nullptr;
};

} // namespace tarvish::testing
