// The model requests ("load", "status", "wait") and the voice requests of only-my-voice ("enroll",
// "learn", and the isolation session of one dictation: "isoStart", "isoFeed", "isoCancel").

#include "tarvish-engine/EngineHelper.h"
#include "tarvish-engine/RequestKeys.h"

#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace tarvish {

namespace {

// Passed to each judgement of the learning state in learnReply, so that verdict, progress and
// finished profile rest on the same limits.
const VoiceLearning::Thresholds learningThresholds{0.45f, 0.6f, 0.35f, 5, 25.0, 12};

// Turns a caught exception into an ordinary reply, after which the helper goes on serving.
nlohmann::json errorReply(const std::exception& error) { return {{"error", error.what()}}; }

nlohmann::json noIsolator() { return errorReply(IsolationError::modelsMissing()); }

} // namespace

// The "ok" does not depend on how the loading turns out; "status" and "wait" tell which
// recognizers there are.
void EngineHelper::load(const nlohmann::json& request) {
    host_.warmUp(RequestKeys::flag(request, "whisper", false), RequestKeys::flag(request, "isolate", false));
    reply({{"ok", true}});
}

void EngineHelper::status() {
    const auto ready = host_.readiness();
    reply({{"sense", ready.sense}, {"whisper", ready.whisper}});
}

// The timeout is 600 s unless the request names one, and RequestKeys::seconds limits that to an
// hour. Unlike a transcription, this wait sends no "load" frames.
void EngineHelper::wait(const nlohmann::json& request) {
    const auto found = host_.recognizers(RequestKeys::flag(request, "whisper", false),
                                         RequestKeys::seconds(request, "timeout", 600));
    reply({{"sense", found.sense != nullptr}, {"whisper", found.whisper != nullptr}});
}

// Makes a profile from one recording and stores it for the device. Each failure on the way is
// answered with an error and ends the request.
void EngineHelper::enroll(const nlohmann::json& request) {
    // Read even if no isolator turns up, since the samples are already on their way and would be
    // taken for the next request.
    const std::span<const float> recording = readAudio(request);
    const auto isolator = host_.voiceIsolator();
    if (!isolator) return reply(noIsolator());
    VoiceProfile profile;
    try {
        profile = isolator->enroll({{recording.begin(), recording.end()}});
    } catch (const std::exception& error) {
        return reply(errorReply(error));
    }
    const auto device = RequestKeys::text(request, "device");
    if (!device) return reply({{"error", "no device"}});
    // The isolator is given only audio, so the device is filled in before saving; learnReply later
    // compares this UID to tell other devices' profiles from its own.
    profile.deviceUID = *device;
    profile.deviceName = RequestKeys::text(request, "name");
    try {
        profile.save(models_.voiceProfileURL(*device));
    } catch (const std::exception& error) {
        return reply(errorReply(error));
    }
    Log::info(fmt::format("isolation: enrolled {:.1f}s", profile.enrolledSeconds));
    reply({{"ok", true}, {"seconds", profile.enrolledSeconds}});
}

void EngineHelper::learn(const nlohmann::json& request) {
    const std::span<const float> audio = readAudio(request);
    // Keeps the beginning: of 90 s (1,440,000 samples) the first 960,000 are used. The min is
    // needed because first() must not be asked for more samples than there are.
    const auto recording = audio.first(std::min(audio.size(), maxLearningSamples));
    const auto device = RequestKeys::text(request, "device");
    if (!device) return reply({{"error", "no device"}});
    reply(learnReply(*device, RequestKeys::text(request, "name"), recording));
}

// Adds one recording to the device's learning state, kept in a file between requests, and turns
// the state into a profile once it suffices.
nlohmann::json EngineHelper::learnReply(const std::string& device, const std::optional<std::string>& name,
                                        std::span<const float> recording) {
    // A device with a voice print learns nothing.
    if (VoiceProfile::load(models_.voiceProfileURL(device))) return {{"verdict", "hasProfile"}};
    const auto isolator = host_.voiceIsolator();
    if (!isolator) return noIsolator();
    const auto learningFile = models_.voiceLearningURL(device);
    // The request's name is used only for a new state; one loaded from the file keeps the name
    // stored there.
    VoiceLearning state = VoiceLearning::load(learningFile).value_or(VoiceLearning(device, name));
    std::vector<VoiceProfile> others;
    for (VoiceProfile& profile : models_.voiceProfiles())
        if (profile.deviceUID != device) others.push_back(std::move(profile));
    // May stay empty without an error; consider then judges the missing clip, and the log shows
    // -1.00 as its similarity.
    std::optional<LearningClip> clip;
    try {
        clip = isolator->learningClip(recording);
    } catch (const std::exception& error) {
        return errorReply(error);
    }
    // Comes before progress and profile, so that their answers include this recording.
    const auto verdict = VoiceLearning::toString(state.consider(clip, others, learningThresholds));
    const auto [have, need] = state.progress(learningThresholds);
    const auto learned = state.profile(learningThresholds);
    const std::string deviceName = state.deviceName.value_or("a device");
    nlohmann::json answer{{"verdict", verdict}, {"have", have}, {"need", need}, {"made", learned.has_value()}};
    try {
        // Not enough yet: the state is saved for the next request to continue from, and "made" is
        // false in the answer.
        if (!learned) {
            state.save(learningFile);
            Log::info(fmt::format("isolation: learning {}: {} (min {:.2f}), {}/{}", deviceName, verdict,
                                  clip ? clip->minSimilarity : -1.0f, have, need));
            return answer;
        }
        // The profile is stored before the learning file goes. In the reverse order a failed save
        // would lose all that was learned.
        learned->save(models_.voiceProfileURL(device));
    } catch (const std::exception& error) {
        return errorReply(error);
    }
    std::error_code ignored;
    // The error_code overload reports failure without throwing. A file left behind is not read
    // while the profile exists, because the check at the top returns first.
    std::filesystem::remove(learningFile, ignored);
    Log::info(fmt::format("isolation: learned a voice profile for {} from {} dictations ({:.1f}s)", deviceName,
                          state.agreeing(learningThresholds).size(), learned->enrolledSeconds));
    return answer;
}

// Keeps at most one session open: earlier ones are cancelled and retired before a new one is made.
// The reply is "ok" false without a device, a stored profile or an isolator.
void EngineHelper::isoStart(const nlohmann::json& request) {
    const std::string id = RequestKeys::text(request, "id").value_or("");
    for (auto& [key, session] : sessions_) {
        session->cancel();
        retire(std::move(session));
    }
    // The loop above moved the pointers out and left null entries, which a later lookup must not
    // find.
    sessions_.clear();
    if (const auto device = RequestKeys::text(request, "device")) {
        if (const auto profile = VoiceProfile::load(models_.voiceProfileURL(*device))) {
            if (const auto isolator = host_.voiceIsolator()) sessions_[id] = isolator->makeSession(*profile);
        }
    }
    reply({{"ok", sessions_.count(id) == 1}});
}

// Samples for an unknown id are read and dropped, still with "ok", so a feed that arrives after
// its session has gone does no harm to the stream.
void EngineHelper::isoFeed(const nlohmann::json& request) {
    const std::span<const float> samples = readAudio(request);
    const auto found = sessions_.find(RequestKeys::text(request, "id").value_or(""));
    if (found != sessions_.end()) found->second->append(samples);
    reply({{"ok", true}});
}

// Cancelling an unknown or already used session is also answered with "ok".
void EngineHelper::isoCancel(const nlohmann::json& request) {
    const auto found = sessions_.find(RequestKeys::text(request, "id").value_or(""));
    if (found != sessions_.end()) {
        found->second->cancel();
        // Moved out before the erase, which would otherwise destroy the session on this thread and
        // wait for its work.
        retire(std::move(found->second));
        sessions_.erase(found);
    }
    reply({{"ok", true}});
}

// Accepts null, which transcribe passes when the request had no open session. It does not cancel;
// callers that want the work cut short call cancel() first.
void EngineHelper::retire(std::unique_ptr<IsolationSession> session) {
    if (!session) return;
    // Owned by the task alone: a shared owner left on this thread could turn out to be the last one.
    retired_.post([ending = session.release()] { delete ending; });
}

} // namespace tarvish
