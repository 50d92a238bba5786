#pragma once

#include "TarvishCore/Isolation/IsolationModels.h"
#include "TarvishCore/Isolation/IsolationSession.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvish {

// An isolation session that, on its own serial queue, embeds every 1.5 s window, advances a causal
// voice-activity pass and extracts the spans that can no longer grow while the user is still speaking.
class StreamingIsolationSession final : public IsolationSession {
public:
    StreamingIsolationSession(std::shared_ptr<IsolationModels> models, VoiceProfile profile);
    ~StreamingIsolationSession() override;

    void append(std::span<const float> chunk) override;
    std::optional<Result> finish(std::span<const float> recording) override;
    void cancel() override;
    Stats finishStats() const override;

private:
    using Key = std::pair<std::int64_t, std::int64_t>;

    void catchUp();
    // Samples [from, to) of what was appended, copied under the lock; shorter when the buffer was
    // emptied by a cancel in the meantime.
    std::vector<float> slice(std::int64_t from, std::int64_t to) const;
    // Reads from `recording` when given, else from the appended audio.
    void embedWindows(std::int64_t n, std::span<const float> recording);
    void advanceVAD(std::int64_t n, std::span<const float> recording);
    std::optional<std::vector<bool>> counted(const std::vector<std::int64_t>& starts, std::int64_t n) const;
    std::vector<IsolationModels::MixtureWindow> mixture(std::vector<std::int64_t>& starts) const;
    void extractClosedSpans(std::int64_t n);
    bool stopping() const;

    const std::shared_ptr<IsolationModels> models_;
    const VoiceProfile profile_;

    mutable std::mutex lock_;
    std::vector<float> audio_;
    bool pending_ = false;
    bool stopping_ = false;
    Stats lastFinish_;

    // Touched only on the queue.
    std::map<std::int64_t, std::vector<float>> embeddings_;
    std::map<std::int64_t, bool> longSpeech_;
    std::vector<float> energies_;
    std::int64_t nextWindow_ = 0;
    std::map<Key, SpanFeatures> spans_;
    bool failed_ = false;
    std::int64_t planned_ = 0;
    std::optional<IsolationModels::VADState> vad_;

    // Last, so that it is stopped before the state its tasks use goes away.
    SerialQueue queue_{"corvane.isolation.session"};
};

} // namespace tarvish
