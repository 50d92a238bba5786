#include "TarvishCore/Models/ModelManager.h"

#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Storage/AppName.h"

#include <openssl/sha.h>

#include <fmt/format.h>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

fs::path ModelManager::defaultRoot() { return StandardFolders::current().supportFolder(AppName::folder) / "Models"; }

// A trailing separator would make the support folder the root itself.
ModelManager::ModelManager(fs::path root) : root_(root.has_filename() ? std::move(root) : root.parent_path()) {}

fs::path ModelManager::vadModel() const { return root_ / "silero_vad.onnx"; }
fs::path ModelManager::senseVoiceDir() const { return root_ / "sense-voice"; }
fs::path ModelManager::whisperDir() const { return root_ / "whisper" / whisperVariant; }

bool ModelManager::hasSenseVoice() const { return present(senseVoiceDir() / "model.int8.onnx") && present(vadModel()); }
bool ModelManager::hasWhisper() const { return present(whisperDir() / ".complete"); }

fs::path ModelManager::voiceProfilesDir() const { return root_.parent_path() / "VoiceProfiles"; }
fs::path ModelManager::legacyVoiceProfileURL() const { return root_.parent_path() / "voice-profile.json"; }

fs::path ModelManager::voiceProfileURL(const std::string& device) const {
    return voiceProfilesDir() / deviceFileName(device);
}

fs::path ModelManager::voiceLearningURL(const std::string& device) const {
    return voiceProfilesDir() / "Learning" / voiceProfileURL(device).filename();
}

std::string ModelManager::deviceFileName(const std::string& device) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(device.data()), device.size(), digest);
    std::string name;
    for (int index = 0; index < 8; ++index) name += fmt::format("{:02x}", digest[index]);
    return name + ".json";
}

} // namespace tarvish
