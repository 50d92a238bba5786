#pragma once

#include "Support/FakeAudioHardware.h"
#include "TarvishCore/Platform/AudioInput.h"

#include <mutex>
#include <set>
#include <vector>

namespace tarvish::testing {

// Capture streams on the devices of a FakeAudioHardware: opening fails for a device that it does not
// list or that the test refuses. The test delivers samples to the newest stream and can end it, as a
// device going away would. Any thread may use it.
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(FakeAudioHardware& hardware) : hardware_(hardware) {}

    struct Opening {
        std::string uid;
        double chunkSeconds = 0;
        bool echoCancel = false;
    };
    std::vector<Opening> openings() const;
    std::size_t openStreams() const;

    void refuse(const std::string& uid);
    void setEchoCancellationProblem(std::optional<std::string> problem);
    // Echo-cancelling streams opened from now on say their canceller did not run in time.
    void setCancellerLate(bool late);

    // To the newest open stream, as its audio thread would; false when none is open.
    bool deliver(const std::vector<float>& chunk);
    // The newest open stream ends by itself: its stop handler runs on the test's thread.
    void endNewestStream();

    std::unique_ptr<AudioInputStream> open(const std::string& deviceUID, double chunkSeconds, bool echoCancel,
                                           AudioInputHandlers handlers) override;
    std::optional<std::string> echoCancellationProblem() override;
    void removeLeftoverCancellers() override {}

private:
    class Stream;
    FakeAudioHardware& hardware_;
    mutable std::recursive_mutex mutex_; // also held while handlers run, so that closing waits for them
    std::vector<Opening> openings_;
    std::vector<Stream*> streams_;
    std::set<std::string> refused_;
    std::optional<std::string> echoProblem_;
    bool cancellerLate_ = false;
};

} // namespace tarvish::testing
