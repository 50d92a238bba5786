/*
 * Keeps each dictation as a JSON entry with an optional WAV recording beside it, both named by its
 * id. Writing goes through keep(), whose order of steps depends on whether there are samples.
 * Reading goes through all(), which first pairs entries with their recordings and then turns the
 * recordings left over into dictations of their own. prune() works on the result of all(), so it
 * loads the recordings too and shares its removal of unreadable ones. No lock is taken here.
 */
#include "TarvishCore/Storage/UnfinishedDictations.h"

#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <optional>

namespace tarvish {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// Turns sample counts into seconds and is written into each WAV header, so recordings already on
// disk depend on it.
constexpr int sampleRate = 16000;

// A value of another type counts as missing, so a bad optional member does not cost the whole
// entry.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The time is stored as whole milliseconds since the epoch; anything finer is cut off. Samples are
// not part of the entry, and an absent app name or bundle ID leaves its key out.
json encode(const UnfinishedDictations::Dictation& dictation) {
    const HistoryItem& item = dictation.item;
    json object{{"id", item.id},
                {"createdAt", std::chrono::duration_cast<milliseconds>(item.createdAt.time_since_epoch()).count()},
                {"text", item.text},
                {"rawText", item.rawText},
                {"duration", item.durationSeconds},
                {"latency", item.latencySeconds},
                {"outcome", item.outcome},
                {"recognised", dictation.recognised}};
    if (item.appName) object["appName"] = *item.appName;
    if (item.bundleID) object["bundleID"] = *item.bundleID;
    return object;
}

// The members read with at() are all required: one that is missing or of the wrong type gives
// nullopt for the whole entry. Text that did not parse arrives as a discarded value, on which at()
// throws as well, so it ends the same way.
std::optional<UnfinishedDictations::Dictation> decode(const json& object) {
    UnfinishedDictations::Dictation dictation;
    HistoryItem& item = dictation.item;
    try {
        item.id = object.at("id").get<std::string>();
        item.createdAt = std::chrono::system_clock::time_point(milliseconds(object.at("createdAt").get<std::int64_t>()));
        item.text = object.at("text").get<std::string>();
        item.rawText = object.at("rawText").get<std::string>();
        item.durationSeconds = object.at("duration").get<double>();
        item.latencySeconds = object.at("latency").get<double>();
        item.outcome = object.at("outcome").get<std::string>();
        dictation.recognised = object.at("recognised").get<bool>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
    item.appName = optionalText(object, "appName");
    item.bundleID = optionalText(object, "bundleID");
    return dictation;
}

std::optional<std::vector<float>> readRecording(const fs::path& wav) {
    const auto bytes = Files::read(wav);
    if (!bytes) return std::nullopt;
    const auto audio = WaveFile::decode(*bytes);
    // The rest of the code treats the samples as one channel, where their number gives the length.
    if (!audio || audio->channels != 1) return std::nullopt;
    return audio->samples;
}

// A recording whose entry never reached the disk: a cancelled dictation of that length, made when the
// file was, still to be recognised.
UnfinishedDictations::Dictation entryless(const std::string& id, std::vector<float> samples, fs::file_time_type made) {
    UnfinishedDictations::Dictation dictation;
    HistoryItem& item = dictation.item;
    item.id = id;
    item.createdAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(made));
    // 48000 samples give 3.0 seconds; the cast keeps the fraction that an integer division would
    // lose.
    item.durationSeconds = static_cast<double>(samples.size()) / sampleRate;
    item.outcome = "cancelled";
    dictation.samples = std::move(samples);
    return dictation;
}

} // namespace

UnfinishedDictations::UnfinishedDictations(const fs::path& historyFolder) : folder_(historyFolder / "Unfinished") {}

bool UnfinishedDictations::keep(const Dictation& dictation) {
    const std::string& id = dictation.item.id;
    const auto wav = recordingOf(id);
    const auto entry = folder_ / (id + ".json");
    try {
        // Inside the try, so that a folder that cannot be made is logged and returned as false
        // like a failed write.
        Files::createPrivateDirectory(folder_);
        // WM_CLASS is Latin-1 by convention and a transcript may be cut mid-character: such text is kept
        // with replacement characters rather than not at all.
        const std::string text = encode(dictation).dump(-1, ' ', false, json::error_handler_t::replace);
        if (dictation.samples.empty()) {
            // The entry first: should it fail, the earlier keep stays whole with its recording.
            Files::writeAtomically(entry, text);
            // A recording that does not exist is no error for remove, so an entry that never had
            // one passes here.
            fs::remove(wav);
        } else {
            // The samples first: an entry on disk always has what it names, and never an earlier keep's.
            Files::writeAtomically(wav, WaveFile::encode({sampleRate, 1, dictation.samples}));
            Files::writeAtomically(entry, text);
        }
    } catch (const std::exception& error) {
        Log::info(std::string("could not keep an unfinished dictation: ") + error.what());
        // A recording no entry names would never be read: it goes unless an earlier keep names it.
        std::error_code ignored;
        if (!fs::exists(entry, ignored)) fs::remove(wav, ignored);
        return false;
    }
    return true;
}

// Either file may be missing already, and failures are not reported.
void UnfinishedDictations::remove(const std::string& id) {
    std::error_code ignored;
    fs::remove(folder_ / (id + ".json"), ignored);
    fs::remove(recordingOf(id), ignored);
}

// Entries are handled while the folder is listed and recordings are only collected, because
// whether one stands alone is decided in the second pass. A folder that does not exist sets the
// error and gives an empty list.
std::vector<UnfinishedDictations::Dictation> UnfinishedDictations::all() {
    std::vector<Dictation> kept;
    std::vector<fs::path> recordings;
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        const auto& path = entry->path();
        if (path.extension() == ".wav") recordings.push_back(path);
        if (path.extension() != ".json") continue;
        const auto text = Files::read(path);
        // Parsing without exceptions gives a discarded value for broken JSON, which decode() turns
        // into nullopt.
        auto dictation = text ? decode(json::parse(*text, nullptr, false)) : std::nullopt;
        // Only its own file name: no stored value reaches outside the folder.
        if (!dictation || dictation->item.id != path.stem().string()) continue;
        const auto wav = recordingOf(dictation->item.id);
        if (fs::exists(wav, error)) {
            auto samples = readRecording(wav);
            // An entry whose recording exists but cannot be read is left out of the result, and
            // both files stay on disk.
            if (!samples) continue;
            dictation->samples = std::move(*samples);
        }
        // Without text or samples there is nothing to show and nothing to recognise.
        if (!dictation->recognised && dictation->samples.empty()) continue;
        // Its entry was written as the recording began: it is as long as it got.
        if (!dictation->recognised && dictation->item.durationSeconds == 0)
            dictation->item.durationSeconds = static_cast<double>(dictation->samples.size()) / sampleRate;
        kept.push_back(std::move(*dictation));
    }
    for (const auto& wav : recordings) {
        // An entry that exists but was skipped above still counts, so its recording is neither
        // returned as a cancelled dictation nor removed.
        if (fs::exists(fs::path(wav).replace_extension(".json"), error)) continue;
        auto samples = readRecording(wav);
        if (!samples || samples->empty()) {
            Log::info("unfinished dictations: removed a recording without its entry that cannot be read");
            fs::remove(wav, error);
            continue;
        }
        kept.push_back(entryless(wav.stem().string(), std::move(*samples), fs::last_write_time(wav, error)));
    }
    // Directory order is unspecified, and the second pass appended its dictations at the end.
    std::sort(kept.begin(), kept.end(), [](const Dictation& a, const Dictation& b) { return a.item.createdAt < b.item.createdAt; });
    return kept;
}

// Both comparisons are strict, so a dictation created exactly at a cut stays. The text cut is
// tried first and takes both files. With only a recording cut at day 12, a recognised dictation of
// day 10 loses its WAV and keeps its entry, while an unrecognised one of the same day keeps both.
void UnfinishedDictations::prune(std::optional<TimePoint> textCut, std::optional<TimePoint> recordingCut) {
    if (!textCut && !recordingCut) return;
    std::error_code ignored;
    if (!fs::exists(folder_, ignored)) return;
    for (const Dictation& dictation : all()) {
        const auto created = dictation.item.createdAt;
        if (textCut && created < *textCut)
            remove(dictation.item.id);
        else if (recordingCut && created < *recordingCut && dictation.recognised)
            fs::remove(recordingOf(dictation.item.id), ignored);
    }
}

} // namespace tarvish
