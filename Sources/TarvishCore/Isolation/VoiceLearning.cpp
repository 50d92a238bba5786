/*
 * Collects clips of ordinary dictations until enough of them sound like one speaker, then merges
 * those into a voice profile. Each clip goes through consider, which rejects or stores it;
 * agreeing then searches the stored clips for a consistent group, and both progress and profile
 * are computed from that group on demand. No group is stored, so a newly accepted or dropped clip
 * can change the result either way. The whole state travels through JSON, and decoding is all or
 * nothing.
 */
#include "TarvishCore/Isolation/VoiceLearning.h"

#include "TarvishCore/Isolation/IsolationPlanning.h"
#include "TarvishCore/Isolation/StateFile.h"
#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/ISO8601.h"

#include <algorithm>
#include <cmath>

namespace tarvish {

namespace {

using Verdict = VoiceLearning::Verdict;

constexpr EnumNames<Verdict, 4> verdictNames{{{
    {Verdict::added, "added"},
    {Verdict::tooShort, "tooShort"},
    {Verdict::twoVoices, "twoVoices"},
    {Verdict::notTheUser, "notTheUser"},
}}};

std::vector<float> unitLength(std::vector<float> values) {
    float norm = 0;
    for (float value : values) norm += value * value;
    norm = std::sqrt(norm);
    // A zero vector, such as the sum over no clips, is returned as it is, because dividing by its
    // norm would fill it with NaN.
    if (norm > 0)
        for (float& value : values) value /= norm;
    return values;
}

// The unit-length sum of windows × cam over the first 192 values of each clip.
std::vector<float> centroid(const std::vector<const LearningClip*>& clips) {
    // A clip with 10 windows pulls the direction twice as hard as one with 5; the overall scale
    // drops out in unitLength. An embedding shorter than 192 values adds nothing to the remaining
    // places.
    std::vector<float> sum(VoiceProfile::embeddingSize, 0.0f);
    for (const LearningClip* clip : clips)
        for (std::size_t index = 0; index < std::min(sum.size(), clip->cam.size()); ++index)
            sum[index] += static_cast<float>(clip->windows) * clip->cam[index];
    return unitLength(std::move(sum));
}

using IsolationPlanning::similarity;

} // namespace

LearningClip LearningClip::make(std::vector<float> cam, std::vector<float> ps4, double seconds, std::int64_t windows,
                                float minSimilarity, float meanSimilarity) {
    return {std::move(cam), std::move(ps4), seconds, windows, minSimilarity, meanSimilarity,
            ISO8601::wholeSeconds(std::chrono::system_clock::now())};
}

nlohmann::json LearningClip::toJSON() const {
    return {{"cam", cam},
            {"ps4", ps4},
            {"seconds", seconds},
            {"windows", windows},
            {"minSimilarity", minSimilarity},
            {"meanSimilarity", meanSimilarity},
            {"created", ISO8601::format(created)}};
}

std::optional<LearningClip> LearningClip::fromJSON(const nlohmann::json& value) {
    auto cam = StateFile::floats(value, "cam");
    auto ps4 = StateFile::floats(value, "ps4");
    const auto seconds = StateFile::value<double>(value, "seconds");
    const auto windows = StateFile::value<std::int64_t>(value, "windows");
    const auto minSimilarity = StateFile::value<float>(value, "minSimilarity");
    const auto meanSimilarity = StateFile::value<float>(value, "meanSimilarity");
    const auto created = StateFile::date(value, "created");
    // No field has a fallback: a clip lacking even one of them is refused, since a made-up weight
    // or similarity would distort the group search.
    if (!cam || !ps4 || !seconds || !windows || !minSimilarity || !meanSimilarity || !created) return std::nullopt;
    return LearningClip{std::move(*cam), std::move(*ps4), *seconds, *windows, *minSimilarity, *meanSimilarity, *created};
}

std::string_view VoiceLearning::toString(Verdict verdict) { return verdictNames.name(verdict); }

VoiceLearning::VoiceLearning(std::string deviceUID, std::optional<std::string> deviceName)
    : deviceUID(std::move(deviceUID)), deviceName(std::move(deviceName)) {}

// The tests run from cheap to costly and the first failure decides the verdict. Each rejecting
// path must raise skipped exactly once, as seen has already counted the dictation.
Verdict VoiceLearning::consider(const std::optional<LearningClip>& clip, const std::vector<VoiceProfile>& others,
                                const Thresholds& thresholds) {
    ++seen;
    if (!clip) {
        ++skipped;
        return Verdict::tooShort;
    }
    // Written so that a NaN similarity fails the consistency test.
    if (!(thresholds.clipMin <= clip->minSimilarity)) {
        ++skipped;
        return Verdict::twoVoices;
    }
    // Without profiles of other devices there is nothing to compare with, and the clip passes on
    // its own consistency alone.
    if (!others.empty()) {
        // A comparison that gives no number cannot tell the clip is someone else's, so it does not reject.
        float best = -INFINITY;
        for (const VoiceProfile& other : others) {
            const float value = similarity(clip->cam, other.cam);
            if (std::isnan(value)) {
                // NaN must leave the loop at once, as std::max could drop it on the next round.
                // The comparison with crossMin below is false for NaN, which lets the clip
                // through.
                best = value;
                break;
            }
            // One matching profile is enough: with crossMin 0.35, similarities of 0.2 and 0.5 give
            // a best of 0.5 and the clip passes.
            best = std::max(best, value);
        }
        if (best < thresholds.crossMin) {
            ++skipped;
            return Verdict::notTheUser;
        }
    }
    clips.push_back(*clip);
    // A negative limit counts as 0; cast directly to an unsigned type it would become huge and
    // nothing would be dropped.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(thresholds.keep, 0));
    if (clips.size() > keep) clips.erase(clips.begin(), clips.end() - static_cast<std::ptrdiff_t>(keep));
    return Verdict::added;
}

// Grows one group from each clip: the group's centroid is taken, then membership is decided afresh
// over all clips, up to three times. The seed itself can fall out when the centroid moves away
// from it. A clip whose similarity is NaN does not join, because the comparison is false.
std::vector<LearningClip> VoiceLearning::agreeing(const Thresholds& thresholds) const {
    std::vector<std::size_t> best;
    for (std::size_t seed = 0; seed < clips.size(); ++seed) {
        std::vector<std::size_t> members{seed};
        for (int round = 0; round < 3 && !members.empty(); ++round) {
            std::vector<const LearningClip*> group;
            for (std::size_t index : members) group.push_back(&clips[index]);
            const std::vector<float> center = centroid(group);
            members.clear();
            for (std::size_t index = 0; index < clips.size(); ++index)
                if (similarity(clips[index].cam, center) >= thresholds.pairMin) members.push_back(index);
        }
        // Strictly greater keeps the group of the earlier seed on a tie. Indices were pushed in
        // ascending order, so the result stays oldest first.
        if (members.size() > best.size()) best = members;
    }
    std::vector<LearningClip> agreeingClips;
    for (std::size_t index : best) agreeingClips.push_back(clips[index]);
    return agreeingClips;
}

VoiceLearning::Progress VoiceLearning::progress(const Thresholds& thresholds) const {
    const auto have = static_cast<std::int64_t>(agreeing(thresholds).size());
    // Capped for display: 7 agreeing clips with 5 needed read as 5 of 5. Reaching that does not
    // yet mean a profile, which also needs enough seconds.
    return {std::min(have, thresholds.clips), thresholds.clips};
}

std::optional<VoiceProfile> VoiceLearning::profile(const Thresholds& thresholds) const {
    const std::vector<LearningClip> group = agreeing(thresholds);
    double seconds = 0;
    for (const LearningClip& clip : group) seconds += clip.seconds;
    // The negated comparison also refuses a NaN total. The test for an empty group protects
    // front() below when the thresholds ask for no clips.
    if (static_cast<std::int64_t>(group.size()) < thresholds.clips || !(seconds >= thresholds.seconds) || group.empty())
        return std::nullopt;
    std::vector<const LearningClip*> members;
    for (const LearningClip& clip : group) members.push_back(&clip);
    std::vector<float> ps4(group.front().ps4.size(), 0.0f);
    // An average weighted by duration: a 10 s clip in a group of 40 s counts 0.25. Unlike cam,
    // which is weighted by windows and brought to unit length, the result is not rescaled.
    for (const LearningClip& clip : group)
        for (std::size_t index = 0; index < std::min(ps4.size(), clip.ps4.size()); ++index)
            ps4[index] += static_cast<float>(clip.seconds / seconds) * clip.ps4[index];
    VoiceProfile learnedProfile = VoiceProfile::make(centroid(members), std::move(ps4), seconds);
    learnedProfile.deviceUID = deviceUID;
    learnedProfile.deviceName = deviceName;
    learnedProfile.learned = true;
    return learnedProfile;
}

nlohmann::json VoiceLearning::toJSON() const {
    nlohmann::json clipObjects = nlohmann::json::array();
    for (const LearningClip& clip : clips) clipObjects.push_back(clip.toJSON());
    nlohmann::json object{{"deviceUID", deviceUID}, {"clips", clipObjects}, {"seen", seen}, {"skipped", skipped}};
    if (deviceName) object["deviceName"] = *deviceName;
    return object;
}

std::optional<VoiceLearning> VoiceLearning::fromJSON(const nlohmann::json& value) {
    auto device = StateFile::value<std::string>(value, "deviceUID");
    const auto seen = StateFile::value<std::int64_t>(value, "seen");
    const auto skipped = StateFile::value<std::int64_t>(value, "skipped");
    const auto deviceName = StateFile::optionalValue<std::string>(value, "deviceName");
    const auto clipObjects = value.find("clips");
    // There are two levels of optional in deviceName: an empty outer one rejects the state, an
    // empty inner one just means no name. On a value that is not an object, find returns end(),
    // which is refused here too.
    if (!device || !seen || !skipped || !deviceName || clipObjects == value.end() || !clipObjects->is_array())
        return std::nullopt;
    VoiceLearning state(std::move(*device), *deviceName);
    for (const auto& object : *clipObjects) {
        auto clip = LearningClip::fromJSON(object);
        // One undecodable clip discards the whole state, so the counters and the clip list are
        // never restored out of step.
        if (!clip) return std::nullopt;
        state.clips.push_back(std::move(*clip));
    }
    state.seen = *seen;
    state.skipped = *skipped;
    return state;
}

std::optional<VoiceLearning> VoiceLearning::load(const std::filesystem::path& file) {
    const auto object = StateFile::read(file);
    if (!object) return std::nullopt;
    return fromJSON(*object);
}

void VoiceLearning::save(const std::filesystem::path& file) const { StateFile::write(file, toJSON()); }

} // namespace tarvish
