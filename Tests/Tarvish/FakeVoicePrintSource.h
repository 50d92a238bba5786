/*
 * Feeds the voice-print section from fields the test sets, and counts or collects the actions the
 * section asks for without carrying them out. Deleting a profile or the models, or starting a
 * download, leaves the shown state alone, so the test changes the fields itself to play the
 * result. Nothing is announced to the section from here.
 */
#pragma once

#include "Tarvish/Voice/VoicePrintSection.h"

namespace tarvish::testing {

// The application as the voice-print section sees it, set up by the test.
class FakeVoicePrintSource final : public VoicePrintSection::Source {
public:
    bool onlyMyVoice() const override { return on; }
    void setOnlyMyVoice(bool value) override { on = value; }
    std::vector<VoiceProfile> voiceProfiles() const override { return profiles; }
    std::optional<ModelManager::Progress> isolationDownload() const override { return download; }
    std::optional<DownloadFailure> isolationFailure() const override { return failure; }
    std::optional<VoiceIsolation::Decision> lastIsolation() const override { return decision; }
    std::optional<EnrollTarget> currentInput() const override { return current; }
    bool hasIsolation() const override { return installed; }
    bool isolationOffered() const override { return offered; }
    // The device is ignored: one learning state answers for all of them.
    std::optional<VoiceLearning> voiceLearning(const std::string&) const override { return learning; }
    AudioDevices::Kind kind(const std::string& device) const override {
        // The kind follows from the uid alone: the phone's uid and "builtin" have their own kinds,
        // and a uid such as "usb" gives other.
        return device == EnrollTarget::phoneUID ? AudioDevices::Kind::phoneApp
               : device == "builtin"            ? AudioDevices::Kind::builtIn
                                                : AudioDevices::Kind::other;
    }
    std::int64_t isolationTotalBytes() const override { return 141'600'000; }
    // The measurement stays open until the test calls the stored function with a size, so the
    // state before the answer can be checked too.
    void measureIsolationFolder(std::function<void(std::int64_t)> done) override { measuring.push_back(std::move(done)); }
    // The same text for every time point keeps expectations independent of locale and time zone.
    std::string abbreviatedDate(std::chrono::system_clock::time_point) const override { return "2026年12月1日"; }
    void startIsolationDownload() override { ++downloadsStarted; }
    void deleteVoiceProfile(const VoiceProfile& profile) override { deleted.push_back(profile); }
    void deleteIsolationModels() override { ++modelsDeleted; }

    bool on = false;
    bool installed = true;
    bool offered = true;
    std::vector<VoiceProfile> profiles;
    std::optional<ModelManager::Progress> download;
    std::optional<DownloadFailure> failure;
    std::optional<VoiceIsolation::Decision> decision;
    std::optional<EnrollTarget> current;
    std::optional<VoiceLearning> learning;
    std::vector<std::function<void(std::int64_t)>> measuring;
    int downloadsStarted = 0;
    std::vector<VoiceProfile> deleted;
    int modelsDeleted = 0;
};

// Builds a profile created the given number of seconds after the clock's epoch, so a larger number
// means a newer profile: 20 is ten seconds later than 10. An empty uid, name or learned mark is
// passed on as empty.
inline VoiceProfile profile(std::optional<std::string> uid, std::optional<std::string> name, std::optional<bool> learned,
                     std::int64_t second) {
    VoiceProfile made;
    made.created = std::chrono::system_clock::time_point{} + std::chrono::seconds(second);
    made.deviceUID = std::move(uid);
    made.deviceName = std::move(name);
    made.learned = learned;
    return made;
}


} // namespace tarvish::testing
