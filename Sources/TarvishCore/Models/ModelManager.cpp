/*
 * Derives the path of every model and voice profile from one root folder and judges from the files
 * there what is usable. The fault functions go from cheap to costly tests and return the first
 * failure, while the Whisper and isolation tests trust a marker file written at installation.
 * Profiles lie beside the root, not in it, under names hashed from the device identifier, so the
 * same device leads to the same file on each call.
 */
#include "TarvishCore/Models/ModelManager.h"

#include "TarvishCore/ASR/SpeechSegments.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Models/ModelFiles.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"

#include <openssl/sha.h>

#include <fmt/format.h>

#include <algorithm>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Follows links, so a dangling link counts as absent, unlike in ModelFiles::exists. An error also
// gives false.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Absence is tested first because isWholeMessage is false for a missing file too, which would then
// be reported as cutShort.
std::optional<ModelFileFault> wholeModelFault(const fs::path& file) {
    if (!present(file)) return ModelFileFault{file, ModelFileFault::Reason::missing};
    if (!ModelFiles::isWholeMessage(file)) return ModelFileFault{file, ModelFileFault::Reason::cutShort};
    return std::nullopt;
}

} // namespace

fs::path ModelManager::defaultRoot() { return StandardFolders::current().supportFolder(AppName::folder) / "Models"; }

// A trailing separator would make the support folder the root itself.
ModelManager::ModelManager(fs::path root, HTTPSession::Configuration configuration)
    : ModelManager(std::move(root), std::move(configuration), Environment{}) {}

// "/a/Models/" has an empty last component, so its parent path "/a/Models" is taken. Otherwise
// root_.parent_path() would later give "/a/Models" instead of "/a", and the voice profiles would
// be looked for inside the root.
ModelManager::ModelManager(fs::path root, HTTPSession::Configuration configuration, Environment environment)
    : root_(root.has_filename() ? std::move(root) : root.parent_path()), environment_(std::move(environment)) {
    // These two settings replace whatever the caller put in the configuration.
    configuration.requestTimeout = std::chrono::seconds(60);
    configuration.followRedirects = true;
    session_ = HTTPSession::make(configuration);
}

fs::path ModelManager::vadModel() const { return root_ / "silero_vad.onnx"; }
fs::path ModelManager::senseVoiceDir() const { return root_ / "sense-voice"; }
fs::path ModelManager::whisperDir() const { return root_ / "whisper" / whisperVariant; }
fs::path ModelManager::isolationDir() const { return root_ / "isolation"; }

// When both files are faulty, the recognition model is the one reported.
std::optional<ModelFileFault> ModelManager::senseVoiceFault() const {
    if (auto fault = wholeModelFault(senseVoiceDir() / "model.int8.onnx")) return fault;
    return vadFault();
}

std::optional<ModelFileFault> ModelManager::placedSenseVoiceFault() const {
    const fs::path tokens = senseVoiceDir() / "tokens.txt";
    // Either file alone is enough to count as placed, so a lone "tokens.txt" leads to a fault for
    // the missing model.
    if (!present(senseVoiceDir() / "model.int8.onnx") && !present(tokens)) return std::nullopt;
    if (auto fault = senseVoiceFault()) return fault;
    if (!present(tokens)) return ModelFileFault{tokens, ModelFileFault::Reason::missing};
    return std::nullopt;
}

// The recognizer reads the network's weights itself, so a valid file other than the release's serves
// as well, and any file it cannot read would leave long recordings unsplit.
std::optional<ModelFileFault> ModelManager::vadFault() const {
    // Wholeness comes first so that a truncated network is reported as cutShort and not as
    // notVoiceActivity.
    if (auto fault = wholeModelFault(vadModel())) return fault;
    if (!SpeechSegments::isVoiceActivityModel(vadModel()))
        return ModelFileFault{vadModel(), ModelFileFault::Reason::notVoiceActivity};
    return std::nullopt;
}

std::optional<std::string> ModelManager::senseVoiceFilesStamp() const {
    std::string stamp;
    // The fixed order makes stamps comparable. A file of 10 bytes with the time count 5 adds
    // "10:5;", and the separators keep neighbouring numbers from running together. The count is in
    // the file clock's own ticks, so it serves for comparison only.
    for (const fs::path& file : {senseVoiceDir() / "model.int8.onnx", senseVoiceDir() / "tokens.txt", vadModel()}) {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (error) return std::nullopt;
        const auto modified = fs::last_write_time(file, error);
        if (error) return std::nullopt;
        stamp += std::to_string(size) + ":" + std::to_string(modified.time_since_epoch().count()) + ";";
    }
    return stamp;
}

bool ModelManager::hasWhisper() const { return present(whisperDir() / ".complete"); }

bool ModelManager::hasIsolationModels(const IsolationManifest& manifest) const {
    if (!present(isolationDir() / ".complete")) return false;
    // An empty manifest passes on the marker alone.
    return std::all_of(manifest.files.begin(), manifest.files.end(),
                       [&](const IsolationManifest::File& file) { return present(isolationDir() / file.name); });
}

bool ModelManager::hasIsolation(const IsolationManifest& manifest) const {
    // Only the presence of the voice-activity model counts here; vadFault also examines its
    // content.
    return hasIsolationModels(manifest) && present(vadModel());
}

fs::path ModelManager::voiceProfilesDir() const { return root_.parent_path() / "VoiceProfiles"; }
fs::path ModelManager::legacyVoiceProfileURL() const { return root_.parent_path() / "voice-profile.json"; }

fs::path ModelManager::voiceProfileURL(const std::string& device) const {
    return voiceProfilesDir() / deviceFileName(device);
}

fs::path ModelManager::voiceLearningURL(const std::string& device) const {
    // Reusing the file name keeps a device's profile and its learning state under the same hashed
    // name in two folders.
    return voiceProfilesDir() / "Learning" / voiceProfileURL(device).filename();
}

std::vector<VoiceProfile> ModelManager::voiceProfiles() const {
    std::vector<VoiceProfile> profiles;
    std::error_code error;
    // A missing folder sets the error and gives an empty list. A failure while advancing ends the
    // loop and keeps the profiles read so far. The "Learning" subfolder is not entered, and its
    // name lacks the extension tested below.
    for (fs::directory_iterator entry(voiceProfilesDir(), error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".json") continue;
        if (auto profile = VoiceProfile::load(entry->path())) profiles.push_back(std::move(*profile));
    }
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const VoiceProfile& a, const VoiceProfile& b) { return a.created > b.created; });
    return profiles;
}

std::optional<VoiceLearning> ModelManager::voiceLearning(const std::string& device) const {
    return VoiceLearning::load(voiceLearningURL(device));
}

ModelManager::ProfileMigration ModelManager::migrateVoiceProfile(const std::string& device,
                                                                 const std::string& name) const {
    std::optional<VoiceProfile> profile = VoiceProfile::load(legacyVoiceProfileURL());
    if (!profile) return ProfileMigration::unreadable;
    profile->deviceUID = device;
    profile->deviceName = name;
    try {
        // The new file is saved before the old one is removed, so a failed save loses nothing. A
        // failed removal is ignored and the result is still `moved`.
        profile->save(voiceProfileURL(device));
    } catch (const std::exception&) {
        return ProfileMigration::notSaved;
    }
    std::error_code ignored;
    fs::remove(legacyVoiceProfileURL(), ignored);
    return ProfileMigration::moved;
}

// An identifier of any length, even one with "/" in it, becomes a plain 21-character name: 16
// digits and ".json". Existing profiles are found by this name, so a change to it would leave them
// unread.
std::string ModelManager::deviceFileName(const std::string& device) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(device.data()), device.size(), digest);
    std::string name;
    // Two digits per byte keep leading zeros: 0x0a gives "0a".
    for (int index = 0; index < 8; ++index) name += fmt::format("{:02x}", digest[index]);
    return name + ".json";
}

} // namespace tarvish
