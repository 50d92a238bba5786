/*
 * Implements the factory of the isolator interface with a thin adapter that hands its calls to one
 * shared set of models. The session it makes gets the same set, so a request and a session work on
 * the same loaded models.
 */
#include "TarvishCore/Isolation/IsolationModels.h"
#include "TarvishCore/Isolation/StreamingIsolationSession.h"
#include "TarvishCore/Isolation/VoiceIsolator.h"

namespace tarvish {
namespace {

// The isolator over the models of one folder.
class ModelVoiceIsolator final : public VoiceIsolator {
public:
    explicit ModelVoiceIsolator(const Options& options) : models_(std::make_shared<IsolationModels>(options)) {}

    std::string extractionBackend() const override { return models_->extractionBackend(); }
    VoiceProfile enroll(const std::vector<std::vector<float>>& recordings) override {
        return models_->enroll(recordings);
    }
    std::optional<LearningClip> learningClip(std::span<const float> recording) override {
        return models_->learningClip(recording);
    }
    Processed process(std::span<const float> recording, const VoiceProfile& profile) override {
        return models_->process(recording, profile);
    }
    std::unique_ptr<IsolationSession> makeSession(const VoiceProfile& profile) override {
        // The session receives the shared pointer and not a reference to this object, so it can
        // keep the models open after the isolator itself is gone.
        return std::make_unique<StreamingIsolationSession>(models_, profile);
    }

private:
    std::shared_ptr<IsolationModels> models_;
};

} // namespace

std::shared_ptr<VoiceIsolator> VoiceIsolator::open(const Options& options) {
    return std::make_shared<ModelVoiceIsolator>(options);
}

} // namespace tarvish
