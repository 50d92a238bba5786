#pragma once

#include "TarvishCore/Isolation/VoiceIsolator.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace tarvish::testing {

// A voice isolator without models, for tests of the engine helper. What it does is read from
// "test-isolator.json" in the isolation folder it is opened over (all keys optional):
//   "loadFails": true          opening it fails ("the test isolator refused to load")
//   "openSeconds": 0           opening it takes this long, then creates "opened" in the isolation folder
//   "enrollMinSeconds": 6      shorter enrolments fail with IsolationError::enrollmentTooShort
//   "learnMinSeconds": 3       shorter or silent dictations give no learning clip
//   "clipMinSimilarity": 0.9   the minSimilarity of every learning clip
//   "stage": "precheck"        the decision of every isolation
//   "keepSeconds": 0           with "extracted": the cleaned audio keeps this many seconds, then silence
//   "otherSeconds": 0          the decision's otherSeconds
//   "fails": false             isolation throws ("the test isolator failed")
//   "delaySeconds": 0          isolation takes at least this long
//   "busyMarker": "busy"       isolation first creates this file in the isolation folder
//   "sessionClose": "release"  a session ends (as if work were still running) only once this file is
//                              in the isolation folder, at most 10 s later, then adds a line to
//                              "<name>.closed"
// Voice prints are the unit vector of the first axis (cam) and of the second axis (ps4).
class FakeVoiceIsolator final : public VoiceIsolator, public std::enable_shared_from_this<FakeVoiceIsolator> {
public:
    static std::shared_ptr<VoiceIsolator> open(const std::filesystem::path& folder);

    FakeVoiceIsolator(std::filesystem::path folder, nlohmann::json behaviour);

    std::string extractionBackend() const override { return "test"; }
    VoiceProfile enroll(const std::vector<std::vector<float>>& recordings) override;
    std::optional<LearningClip> learningClip(std::span<const float> recording) override;
    Processed process(std::span<const float> recording, const VoiceProfile& profile) override;
    std::unique_ptr<IsolationSession> makeSession(const VoiceProfile& profile) override;

    static std::vector<float> axis(std::size_t index);
    // What ending one of its sessions takes.
    void sessionEnding() const;

private:
    double number(const char* key, double fallback) const;

    const std::filesystem::path folder_;
    const nlohmann::json behaviour_;
};

} // namespace tarvish::testing
