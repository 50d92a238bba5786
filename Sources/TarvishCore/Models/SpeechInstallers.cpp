// The installers of the two speech models.
#include "TarvishCore/Models/ModelArchive.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Models/ModelFiles.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/Localization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// The folder inside the archive that holds the model's files; installSenseVoice looks for them
// under it after unpacking.
constexpr const char* senseVoiceFolder = "sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2024-07-17";

// One file of the model hub's listing.
struct TreeEntry {
    // Relative to the model folder; matched exactly against the wanted names and used again as the
    // path below the staging folder.
    std::string path;
    // Empty when the listing gives no oid string for the file.
    std::optional<std::string> sha256; // lfs.oid
    std::int64_t bytes = 0;           // for progress only
};

// Takes the listing as a whole or not at all: one entry without a string type or path, or with a
// path that leads outside, throws. Sizes and checksums are optional, and a value of the wrong JSON
// type is treated as absent.
std::vector<TreeEntry> decodeListing(const std::string& body) {
    // With exceptions switched off, unparsable text yields a discarded value, which is no array
    // and so ends in the same listing error.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_array()) throw ModelError::listing("the listing is not a JSON array");
    std::vector<TreeEntry> files;
    for (const auto& item : json) {
        // The tests run left to right: a key must be known to exist before it is indexed, because
        // indexing a const JSON object with an absent key is undefined.
        if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("path") ||
            !item["path"].is_string())
            throw ModelError::listing("an entry without its type or path");
        if (item["type"].get<std::string>() != "file") continue;
        TreeEntry entry{item["path"].get<std::string>(), std::nullopt, 0};
        // The path comes from a server: it must not lead out of the model folder.
        if (!ModelFiles::isContained(entry.path))
            throw ModelError::listing("refused path \"" + entry.path + "\": it would land outside the model folder");
        if (item.contains("size") && item["size"].is_number_integer()) entry.bytes = item["size"].get<std::int64_t>();
        if (item.contains("lfs") && item["lfs"].is_object()) {
            const auto& lfs = item["lfs"];
            if (lfs.contains("oid") && lfs["oid"].is_string()) entry.sha256 = lfs["oid"].get<std::string>();
            // The size under lfs, when given, replaces the plain size read above.
            if (lfs.contains("size") && lfs["size"].is_number_integer()) entry.bytes = lfs["size"].get<std::int64_t>();
        }
        files.push_back(std::move(entry));
    }
    return files;
}

} // namespace

// Repairs the voice-activity model if needed, then downloads, unpacks in a staging folder and
// moves the wanted files into place. The voice-activity check comes before the early return, so it
// also runs when the speech model is already there.
void ModelManager::installSenseVoice(const ProgressHandler& progress, std::stop_token stop) const {
    const auto report = [&](double fraction, const std::string& message) {
        if (progress) progress({fraction, message});
    };
    fs::create_directories(root_);
    // A copy cut short, by hand or by an older build, or a file of another kind is fetched again.
    if (vadFault())
        installVAD(stop);
    if (hasSenseVoice()) return;

    // The download fills the first 95 percent of the bar: half the archive reports 0.475.
    // Unpacking then reports 0.96 and the end 1.0.
    const fs::path archive = download(
        sources().senseVoiceArchiveURL(), sources().senseVoiceSHA256,
        [&](double fraction) { report(0.95 * fraction, L10n::tr("下载中文/英文语音模型")); }, stop);
    report(0.96, L10n::tr("解压模型"));

    const fs::path staging = root_ / ".staging-sv";
    // Clears what an interrupted install may have left, so old files cannot mix with the new ones.
    ModelFiles::removeQuietly(staging);
    try {
        fs::create_directories(staging);
        ModelArchive::unpack(archive, staging);
    } catch (...) {
        // The archive goes too, so one that failed to unpack is not left behind for a later
        // attempt.
        ModelFiles::removeQuietly(archive);
        ModelFiles::removeQuietly(staging);
        throw;
    }
    ModelFiles::removeQuietly(archive);

    // The old folder is dropped only once the unpack has succeeded; a failed download or unpack
    // leaves it as it was.
    ModelFiles::removeQuietly(senseVoiceDir());
    fs::create_directories(senseVoiceDir());
    // The model file first: with it and the voice-activity model the model is live.
    for (const char* name : {"model.int8.onnx", "tokens.txt", "LICENSE"}) {
        const fs::path unpacked = staging / senseVoiceFolder / name;
        if (ModelFiles::exists(unpacked)) ModelFiles::move(unpacked, senseVoiceDir() / name);
    }
    ModelFiles::removeQuietly(staging);
    report(1.0, L10n::tr("完成"));
}

// Fetches the listing, picks the wanted files, downloads them into a staging folder and then swaps
// that folder in as a whole. The marker file comes last.
void ModelManager::installWhisper(const ProgressHandler& progress, std::stop_token stop) const {
    if (hasWhisper()) return;

    HTTPRequest request;
    request.url = sources().whisperListingURL();
    const HTTPResponse response = session_->send(request, stop);
    if (response.status != 200) throw ModelError::listing("status " + std::to_string(response.status));
    std::vector<TreeEntry> listed = decodeListing(response.body);

    // The export holds more than the recognizer loads (full-precision graphs, test recordings).
    std::vector<TreeEntry> entries;
    // Entries follow the order of whisperFiles, not that of the listing. A wanted file that is not
    // listed stops the install before anything is downloaded.
    for (const std::string& name : sources().whisperFiles) {
        auto found = std::find_if(listed.begin(), listed.end(), [&](const TreeEntry& entry) { return entry.path == name; });
        if (found == listed.end()) throw ModelError::listing("the listing has no \"" + name + "\"");
        entries.push_back(*found);
    }
    std::int64_t total = 0;
    for (const TreeEntry& entry : entries) total += entry.bytes;
    // The listing may carry no sizes at all; a total of at least 1 keeps the progress division
    // defined.
    total = std::max<std::int64_t>(total, 1);

    const fs::path staging = root_ / ".staging-whisper";
    ModelFiles::removeQuietly(staging);
    try {
        std::int64_t done = 0;
        for (const TreeEntry& entry : entries) {
            const fs::path file = download(
                sources().whisperFileURL(entry.path), entry.sha256,
                [&](double fraction) {
                    // With 3,000 bytes done, a 1,000-byte file half loaded and 8,000 in total,
                    // this reports (3000 + 500) / 8000 = 0.4375.
                    const double share = std::floor(static_cast<double>(entry.bytes) * fraction);
                    if (progress)
                        progress({(static_cast<double>(done) + share) / static_cast<double>(total),
                                  L10n::tr("下载英文增强模型（Whisper）")});
                },
                stop);
            const fs::path target = staging / entry.path;
            // Also creates the staging folder itself, on the first file.
            fs::create_directories(target.parent_path());
            ModelFiles::move(file, target);
            done += entry.bytes;
        }
        fs::create_directories(whisperDir().parent_path());
        ModelFiles::removeQuietly(whisperDir());
        // The files arrive as one folder after every download has succeeded, so a failure part way
        // through never leaves a partial set in whisperDir().
        ModelFiles::move(staging, whisperDir());
    } catch (...) {
        ModelFiles::removeQuietly(staging);
        throw;
    }
    // Written after the move, so the marker cannot exist beside files that are still arriving.
    std::ofstream marker(whisperDir() / ".complete");
    if (!marker) throw std::system_error(errno, std::generic_category(), "write .complete");
    marker.close();
    if (progress) progress({1.0, L10n::tr("完成")});
}

} // namespace tarvish
