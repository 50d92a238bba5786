#pragma once

#include "TarvishCore/Models/IsolationManifest.h"
#include "TarvishCore/Models/ModelFileFault.h"
#include "TarvishCore/Models/ModelSources.h"
#include "TarvishCore/Platform/HTTPSession.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvish {

struct VoiceProfile;
struct VoiceLearning;

// The model store: where the speech models, the voice-activity model and the per-device voice-profile
// files live, and whether each model is installed. It holds no state beyond its root and caches
// nothing: every test looks at the disk when it is called, so both executables may use the same
// folder at once. The application installs models; the engine helper only reads them.
//
// Every model file arrives through one verified, resumable download: SHA-256 compared as 64 lower-case
// hexadecimal digits, resumed with an HTTP Range request, at most 4 attempts with waits of 1, 2 and 4
// seconds after transient failures. Models are assembled in dot-named staging folders below the root
// and moved into place; a model counts as installed only through its readiness test.
class ModelManager {
public:
    // Reported by every installer.
    struct Progress {
        double fraction = 0; // 0 to 1
        std::string message; // localised
        bool operator==(const Progress&) const = default;
    };
    using ProgressHandler = std::function<void(const Progress&)>;
    using FractionHandler = std::function<void(double)>;
    // Waits `delay`; throws CancellationError when `stop` is requested first.
    using Sleeper = std::function<void(std::chrono::duration<double> delay, std::stop_token stop)>;
    // The bytes free for the user on the volume holding the path, or nothing when it cannot be read.
    using CapacityReader = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    // What the store downloads from and how it waits; tests replace parts of it.
    struct Environment {
        ModelSources sources = ModelSources::standard();
        Sleeper sleep;                     // the real clock when empty
        CapacityReader availableCapacity;  // the file system's figure when empty
        std::filesystem::path temporaryFolder; // the system's temporary folder when empty
    };

    // The ONNX export of Whisper large-v3 turbo: the folder's name below "whisper", as on the model hub.
    static constexpr const char* whisperVariant = "sherpa-onnx-whisper-turbo";

    // "Models" in the support folder. Not created here.
    static std::filesystem::path defaultRoot();

    // One HTTP session for the store's downloads, made from `configuration` with a 60-second request
    // time-out and redirects followed. Nothing is created on disk.
    explicit ModelManager(std::filesystem::path root, HTTPSession::Configuration configuration = {});
    ModelManager(std::filesystem::path root, HTTPSession::Configuration configuration, Environment environment);

    const std::filesystem::path& root() const { return root_; }
    const std::shared_ptr<HTTPSession>& session() const { return session_; }
    const ModelSources& sources() const { return environment_.sources; }
    // The base of the retry back-off: waits are retryDelay × 2^(attempt − 1).
    static constexpr double retryDelay = 1.0;
    std::filesystem::path vadModel() const;      // root/silero_vad.onnx, shared by recognition and isolation
    std::filesystem::path senseVoiceDir() const; // root/sense-voice
    std::filesystem::path whisperDir() const;    // root/whisper/<whisperVariant>
    std::filesystem::path isolationDir() const;  // root/isolation

    // The one rule for the primary model's files, however they came (downloaded or placed by hand):
    // "sense-voice/model.int8.onnx" is one whole model file (see ModelFiles::isWholeMessage), so that a
    // copy cut short never counts, and "silero_vad.onnx" is a voice-activity network whose weights the
    // recognizer reads, whether or not it is the file the store downloads. "tokens.txt" is not looked
    // at. Gives the first file that fails it, or nothing. Reads the voice-activity model whole.
    std::optional<ModelFileFault> senseVoiceFault() const;
    bool hasSenseVoice() const { return !senseVoiceFault(); }
    // What keeps files a user placed in the model folder from loading: the rule above, or a missing
    // "tokens.txt", which a load needs. Nothing while that folder holds neither the model nor its
    // tokens, as nothing was placed then.
    std::optional<ModelFileFault> placedSenseVoiceFault() const;
    // The sizes and modification times of the primary model's files (the model, its tokens and the
    // voice-activity model) while all are there; nothing while one is missing. Equal stamps a while
    // apart tell that files a user copies in by hand have stopped changing.
    std::optional<std::string> senseVoiceFilesStamp() const;
    // ".complete" exists in the Whisper folder; it is written last by the installer.
    bool hasWhisper() const;
    // ".complete" and every file of the manifest exist in the isolation folder. Only existence is
    // tested.
    bool hasIsolationModels(const IsolationManifest& manifest) const;
    // The set (normally the current one) is there, and the voice-activity model.
    bool hasIsolation(const IsolationManifest& manifest = IsolationManifest::current()) const;

    // --- Downloads ---

    // Fetches `url` into a new temporary file ("corvane-<UUID>" in the temporary folder) and returns it;
    // the caller moves or deletes it. Up to 4 attempts, each resuming what the last one left.
    std::filesystem::path download(const std::string& url, const std::optional<std::string>& expectedSHA256,
                                   const FractionHandler& progress, std::stop_token stop = {}) const;
    // One attempt: resumes what `destination` already holds, streams the rest to it while hashing, and
    // checks the length, the size and the digest. On return the destination is complete and verified.
    // The isolation installer runs it in its own retry loop.
    void fetchOnce(const std::string& url, const std::filesystem::path& destination,
                   const std::optional<std::string>& sha256, std::optional<std::int64_t> bytes,
                   const FractionHandler& progress, std::stop_token stop = {}) const;
    // Throws ModelError::diskFull when the root's volume has less than bytes + spare free.
    void ensureSpace(std::int64_t bytes, std::int64_t spare) const;

    // The size of a file, 0 when it or its size cannot be read.
    static std::int64_t size(const std::filesystem::path& file);
    // The lower-case SHA-256 text of a whole file, read in 1 MiB pieces. Throws std::system_error.
    static std::string hash(const std::filesystem::path& file);
    // Deletes the file and throws ModelError::checksum(name) when its size or digest is not the given
    // one.
    static void check(const std::filesystem::path& file, const std::optional<std::string>& sha256,
                      std::optional<std::int64_t> bytes, const std::string& name);
    // Deletes `destination` (ignoring its absence) and moves `source` there.
    static void replace(const std::filesystem::path& destination, const std::filesystem::path& source);
    // Whether another attempt may succeed.
    static bool isTransient(const std::exception_ptr& error);
    // A short English text of an error for log lines.
    static std::string describe(const std::exception_ptr& error);

    // --- Installers (the application runs them; each returns at once when its model is there) ---

    // The voice-activity model and the SenseVoice model, unpacked from its archive.
    void installSenseVoice(const ProgressHandler& progress, std::stop_token stop = {}) const;
    // The Whisper export's files as its model-hub listing names them, then ".complete".
    void installWhisper(const ProgressHandler& progress, std::stop_token stop = {}) const;

    // --- The voice-isolation set ---

    // The current set's download location on the maker's service.
    std::string isolationBaseURL() const;
    // Whether this build can install `manifest`: it knows the download service and every digest. The
    // application offers the set only then; installIsolation refuses it otherwise.
    bool isolationAvailable(const IsolationManifest& manifest = IsolationManifest::current()) const;
    // Where application bundles carry a copy of the set, in order and without duplicates.
    static std::vector<std::filesystem::path> bundledIsolationCandidates();
    // Copies and verifies the first complete candidate into place; returns it. Never throws.
    std::optional<std::filesystem::path> adoptBundledIsolation(const std::vector<std::filesystem::path>& candidates,
                                                               const IsolationManifest& manifest) const;
    // Installs the set and the voice-activity model: from a bundle copy when one is usable, otherwise
    // by downloading what is missing (kept across runs in ".download-isolation-<version>").
    // `bundles` empty-but-given means no adoption; absent means bundledIsolationCandidates().
    void installIsolation(const std::string& baseURL, const IsolationManifest& manifest,
                          const std::optional<std::vector<std::filesystem::path>>& bundles,
                          const ProgressHandler& progress, std::stop_token stop = {}) const;
    // The installed set and every abandoned download or staging folder. Never fails.
    void removeIsolation() const;
    // Abandoned download and staging folders only. Never fails.
    void discardIsolationDownload() const;

    // Beside the root, in the support folder.
    std::filesystem::path voiceProfilesDir() const;      // VoiceProfiles/
    std::filesystem::path legacyVoiceProfileURL() const; // voice-profile.json
    // VoiceProfiles/<device file name> and VoiceProfiles/Learning/<device file name>.
    std::filesystem::path voiceProfileURL(const std::string& device) const;
    std::filesystem::path voiceLearningURL(const std::string& device) const;
    // The usable profiles of the "*.json" files in the profile folder, newest first (a stable sort, so
    // profiles made in the same second keep the listing order). Unreadable files are skipped.
    std::vector<VoiceProfile> voiceProfiles() const;
    // The device's learning state, or nothing when its file is missing, unreadable or damaged.
    std::optional<VoiceLearning> voiceLearning(const std::string& device) const;
    // What became of the single profile of the earlier layout.
    enum class ProfileMigration { moved, unreadable, notSaved };
    // Moves the single profile of the earlier layout to the given device's file. Never fails: a legacy
    // file that cannot be read or saved stays where it is for the next call.
    ProfileMigration migrateVoiceProfile(const std::string& device, const std::string& name) const;

    // The first 8 bytes of the SHA-256 of the device identifier's UTF-8 bytes as 16 lower-case
    // hexadecimal digits, then ".json".
    static std::string deviceFileName(const std::string& device);

private:
    std::optional<ModelFileFault> vadFault() const;
    void installVAD(std::stop_token stop) const;
    void placeIsolation(const std::filesystem::path& folder) const;
    void fetchIsolationFile(const std::string& url, const std::filesystem::path& destination,
                            const IsolationManifest::File& file, const FractionHandler& progress,
                            std::stop_token stop) const;
    // Waits retryDelay × 2^(attempt − 1) after a transient failure, with one log line.
    void backOff(const std::string& url, const std::exception_ptr& error, int attempt, std::stop_token stop) const;
    std::filesystem::path temporaryFolder() const;

    std::filesystem::path root_;
    std::shared_ptr<HTTPSession> session_;
    Environment environment_;
};

} // namespace tarvish
