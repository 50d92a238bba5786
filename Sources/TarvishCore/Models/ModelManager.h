#pragma once

#include <filesystem>
#include <string>

namespace tarvish {

// The model store: where the speech models, the voice-activity model and the per-device voice-profile
// files live, and whether each model is installed. It holds no state beyond its root and caches
// nothing: every test looks at the disk when it is called, so both executables may use the same
// folder at once. The application installs models; the engine helper only reads them.
class ModelManager {
public:
    // The ONNX export of Whisper large-v3 turbo: the folder's name below "whisper", as on the model hub.
    static constexpr const char* whisperVariant = "sherpa-onnx-whisper-turbo";

    // "Models" in the support folder. Not created here.
    static std::filesystem::path defaultRoot();

    explicit ModelManager(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path vadModel() const;      // root/silero_vad.onnx, shared by recognition and isolation
    std::filesystem::path senseVoiceDir() const; // root/sense-voice
    std::filesystem::path whisperDir() const;    // root/whisper/<whisperVariant>

    // Both "sense-voice/model.int8.onnx" and "silero_vad.onnx" exist ("tokens.txt" is not looked at).
    bool hasSenseVoice() const;
    // ".complete" exists in the Whisper folder; it is written last by the installer.
    bool hasWhisper() const;

    // Beside the root, in the support folder.
    std::filesystem::path voiceProfilesDir() const;      // VoiceProfiles/
    std::filesystem::path legacyVoiceProfileURL() const; // voice-profile.json
    // VoiceProfiles/<device file name> and VoiceProfiles/Learning/<device file name>.
    std::filesystem::path voiceProfileURL(const std::string& device) const;
    std::filesystem::path voiceLearningURL(const std::string& device) const;

    // The first 8 bytes of the SHA-256 of the device identifier's UTF-8 bytes as 16 lower-case
    // hexadecimal digits, then ".json".
    static std::string deviceFileName(const std::string& device);

private:
    std::filesystem::path root_;
};

} // namespace tarvish
