/*
 * Finds the speech in a recording and packs it into groups short enough to decode one at a time.
 * The network kernel turns samples into probabilities, SpeechDetection turns those into stretches,
 * and groups decides which neighbours belong together, both for positions and for samples already
 * copied out. When no speech is found, segments and split fall back to the whole recording,
 * whereas speech returns an empty list.
 */
#include "TarvishCore/ASR/SpeechSegments.h"

#include <utility>

namespace tarvish::SpeechSegments {

namespace {

constexpr int networkRate = 16000;
constexpr std::size_t mergeLimitSeconds = 15;

// Index ranges [first, last) of consecutive pieces of these lengths, each joined while the joined
// length stays within the merge limit; a single longer piece stays alone. Empty pieces are dropped.
std::vector<std::pair<std::size_t, std::size_t>> groups(const std::vector<std::size_t>& lengths, int sampleRate) {
    const std::size_t limit = static_cast<std::size_t>(sampleRate) * mergeLimitSeconds;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t first = 0;
    std::size_t joined = 0;
    for (std::size_t index = 0; index < lengths.size(); ++index) {
        // The check for a nonzero joined length lets an overlong piece open a range instead of
        // closing an empty one. At 16 kHz the limit is 240000, so lengths 100000, 120000 and 50000
        // give [0, 2) with 220000 samples, then [2, 3).
        if (joined > 0 && joined + lengths[index] > limit) {
            ranges.emplace_back(first, index);
            joined = 0;
        }
        // Zero means no range holds samples yet, so the start moves past leading empty pieces.
        if (joined == 0) first = index;
        joined += lengths[index];
    }
    if (joined > 0) ranges.emplace_back(first, lengths.size());
    return ranges;
}

} // namespace

bool isVoiceActivityModel(const std::filesystem::path& model) {
    return VoiceActivityWeights::read(model).has_value();
}

// Taking the front kernel is valid because the list always ends with the baseline one, and it
// picks the fastest.
Segmenter::Segmenter(const std::filesystem::path& vadModel, int sampleRate)
    : weights_(sampleRate == networkRate ? VoiceActivityWeights::read(vadModel) : std::nullopt),
      run_(VoiceActivityKernel::available().front().run) {}

std::vector<Segment> Segmenter::segments(std::span<const float> samples, int sampleRate) const {
    std::vector<SpeechDetection::Stretch> found;
    if (weights_ && sampleRate == networkRate) found = SpeechDetection::stretches(run_(*weights_, samples));
    // Empty audio also ends up here and gives one segment with a zero-length stretch, so the
    // returned list is never empty.
    if (found.empty()) return {{{0, samples.size()}}};
    std::vector<std::size_t> lengths;
    for (const auto& stretch : found) lengths.push_back(stretch.end - stretch.begin);
    std::vector<Segment> grouped;
    for (const auto& [first, last] : groups(lengths, sampleRate))
        grouped.emplace_back(found.begin() + static_cast<std::ptrdiff_t>(first), found.begin() + static_cast<std::ptrdiff_t>(last));
    return grouped;
}

std::vector<Samples> Segmenter::split(std::span<const float> samples, int sampleRate) const {
    std::vector<Samples> segments;
    for (const Segment& segment : this->segments(samples, sampleRate)) gather(samples, segment, segments.emplace_back());
    return segments;
}

std::optional<std::vector<Samples>> Segmenter::speech(std::span<const float> samples, int sampleRate) const {
    if (!weights_ || sampleRate != networkRate) return std::nullopt;
    std::vector<Samples> segments;
    // The kernel counts only steps that fit wholly into the samples, so a stretch cannot end past
    // them and these iterators stay in range.
    for (const auto& stretch : SpeechDetection::stretches(run_(*weights_, samples)))
        segments.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(stretch.begin),
                              samples.begin() + static_cast<std::ptrdiff_t>(stretch.end));
    return merge(segments, sampleRate);
}

void gather(std::span<const float> samples, const Segment& segment, Samples& into) {
    into.clear();
    for (const auto& stretch : segment)
        into.insert(into.end(), samples.begin() + static_cast<std::ptrdiff_t>(stretch.begin),
                    samples.begin() + static_cast<std::ptrdiff_t>(stretch.end));
}

std::vector<Samples> merge(const std::vector<Samples>& segments, int sampleRate) {
    std::vector<std::size_t> lengths;
    for (const Samples& segment : segments) lengths.push_back(segment.size());
    std::vector<Samples> merged;
    for (const auto& [first, last] : groups(lengths, sampleRate)) {
        // This reference holds only until the next emplace_back, which may move the elements, so
        // each group is filled before another is added.
        Samples& joined = merged.emplace_back();
        for (std::size_t index = first; index < last; ++index)
            joined.insert(joined.end(), segments[index].begin(), segments[index].end());
    }
    return merged;
}

} // namespace tarvish::SpeechSegments
