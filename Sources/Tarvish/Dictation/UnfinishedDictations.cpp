/*
 * Stores each dictation as a JSON entry with an optional WAV beside it, and reads the pairs back.
 * The JSON file is what makes an entry exist: keep() writes it last, remove() deletes it first,
 * and all() starts from the .json files alone. Nothing here locks, so callers have to make calls
 * for the same id take turns.
 */
#include "Tarvish/Dictation/UnfinishedDictations.h"

#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace tarvish {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// Written into the WAV as it stands; nothing is resampled, so samples must already be at this
// rate.
constexpr int sampleRate = 16000;

std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The samples are not part of the entry; keep() writes them to the WAV. The time is cut to whole
// milliseconds, so an item read back can be slightly older than the one kept.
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

// One missing or mistyped required field rejects the whole entry, because at() and get() throw.
// The same path catches a value that is no object at all, such as the discarded one all() gets
// from a failed parse. The two application fields may be absent.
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

} // namespace

UnfinishedDictations::UnfinishedDictations(const fs::path& historyFolder) : folder_(historyFolder / "Unfinished") {}

bool UnfinishedDictations::keep(const Dictation& dictation) {
    const std::string& id = dictation.item.id;
    try {
        Files::createPrivateDirectory(folder_);
        // The samples first: an entry on disk always has what it names, and never an earlier keep's.
        const auto wav = folder_ / (id + ".wav");
        // A WAV left from an earlier keep would be read back as this entry's recording. Removing
        // one that does not exist is no error here; a real failure throws and ends in false.
        if (dictation.samples.empty())
            fs::remove(wav);
        else
            Files::writeAtomically(wav, WaveFile::encode({sampleRate, 1, dictation.samples}));
        // dump() throws on text that is not valid UTF-8, so that too is answered with false.
        Files::writeAtomically(folder_ / (id + ".json"), encode(dictation).dump());
    } catch (const std::exception& error) {
        Log::info(std::string("quit: could not keep an unfinished dictation: ") + error.what());
        return false;
    }
    return true;
}

void UnfinishedDictations::remove(const std::string& id) {
    std::error_code ignored;
    // The entry goes first: if the process ends between the two lines, only a WAV is left, which
    // all() never looks at by itself.
    fs::remove(folder_ / (id + ".json"), ignored);
    fs::remove(folder_ / (id + ".wav"), ignored);
}

std::vector<UnfinishedDictations::Dictation> UnfinishedDictations::all() const {
    std::vector<Dictation> kept;
    std::error_code error;
    // A folder that does not exist yet sets the error and gives an empty list. An error further on
    // ends the walk, and what was collected so far is still returned.
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".json") continue;
        const auto text = Files::read(entry->path());
        auto dictation = text ? decode(json::parse(*text, nullptr, false)) : std::nullopt;
        // Only its own file name: no stored value reaches outside the folder.
        if (!dictation || dictation->item.id != entry->path().stem().string()) continue;
        // A missing WAV is allowed and leaves the samples empty, but one that is there and cannot
        // be decoded, or is not mono, drops the entry from the result even when its text is known.
        if (const auto bytes = Files::read(folder_ / (dictation->item.id + ".wav"))) {
            const auto audio = WaveFile::decode(*bytes);
            if (!audio || audio->channels != 1) continue;
            dictation->samples = audio->samples;
        }
        // Without text and without samples there is nothing to finish; a recognised entry without
        // samples is still returned.
        if (!dictation->recognised && dictation->samples.empty()) continue;
        kept.push_back(std::move(*dictation));
    }
    std::sort(kept.begin(), kept.end(), [](const Dictation& a, const Dictation& b) { return a.item.createdAt < b.item.createdAt; });
    return kept;
}

} // namespace tarvish
