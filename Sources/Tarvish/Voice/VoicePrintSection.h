#pragma once

#include "Tarvish/Voice/EnrollTarget.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/Lifetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The voice-print section of the settings without its view: the only-my-voice switch, the isolation
// models' download or removal, one row per stored voice print, the current device's learning progress,
// and what the last dictation removed. Main thread only.
class VoicePrintSection {
public:
    // What the section reads and does of the application.
    class Source {
    public:
        virtual ~Source() = default;
        virtual bool onlyMyVoice() const = 0;
        virtual void setOnlyMyVoice(bool on) = 0;
        virtual std::vector<VoiceProfile> voiceProfiles() const = 0;
        virtual std::optional<ModelManager::Progress> isolationDownload() const = 0;
        virtual std::optional<DownloadFailure> isolationFailure() const = 0;
        virtual std::optional<VoiceIsolation::Decision> lastIsolation() const = 0;
        // The chosen microphone, as an enrolment target.
        virtual std::optional<EnrollTarget> currentInput() const = 0;
        // Looked up on disk each time.
        virtual bool hasIsolation() const = 0;
        // Whether this build can download the isolation set at all (it knows a host and the digests).
        virtual bool isolationOffered() const = 0;
        virtual std::optional<VoiceLearning> voiceLearning(const std::string& device) const = 0;
        virtual AudioDevices::Kind kind(const std::string& device) const = 0;
        virtual std::int64_t isolationTotalBytes() const = 0;
        // The size of the isolation folder, measured away from the main thread; `done` runs on it.
        virtual void measureIsolationFolder(std::function<void(std::int64_t bytes)> done) = 0;
        virtual std::string abbreviatedDate(std::chrono::system_clock::time_point date) const = 0;
        virtual void startIsolationDownload() = 0;
        // Removes the voice print's file (found by its content when it names no device) and the
        // device's learning file, then reloads the list.
        virtual void deleteVoiceProfile(const VoiceProfile& profile) = 0;
        // Cancels a download, removes the isolation models, logs, and refreshes the storage usage.
        virtual void deleteIsolationModels() = 0;
    };

    enum class Action { reenrol, deleteProfile, enrolNow, deleteModels, cancelDownload, retryDownload };

    struct Button {
        std::string title;
        Action action;
        bool destructive = false;
        bool operator==(const Button&) const = default;
    };

    struct Row {
        enum class Kind { profile, learning, model, download, failure, unavailable, hint, lastIsolation };
        Kind kind;
        std::string title;
        std::string subtitle;
        std::vector<Button> buttons;
        // `download`: the fraction and its whole percent.
        double fraction = 0;
        std::string percent;
        // `profile`: its creation time, which identifies the row.
        std::optional<std::chrono::system_clock::time_point> created;
        bool operator==(const Row&) const = default;
    };

    // A question waiting for the user's confirmation.
    struct Confirmation {
        std::string title;
        std::string message;
        std::string action; // the destructive action's title
    };

    explicit VoicePrintSection(Source& source);

    // The rows after the switch row, in order; the disk is read anew on each call.
    std::vector<Row> rows();
    static std::string switchTitle();
    static std::string switchHelp();
    // The switch is off limits while it could only start a download this build cannot make; a switch
    // that is on can always be turned off.
    bool switchEnabled() const;

    // A button of a row. Re-enrolling and enrolling ask the view to present the enrolment sheet
    // through `onEnrol`; deleting asks `confirmation()` first.
    void perform(const Row& row, Action action);
    std::function<void(const EnrollTarget& target)> onEnrol;
    // Told when the rows may have changed by the section's own doing (the folder measured, a
    // confirmation opened or closed).
    std::function<void()> onChange;

    const std::optional<Confirmation>& confirmation() const { return confirmation_; }
    void confirm();
    void dismissConfirmation();

private:
    Row profileRow(const VoiceProfile& profile, const std::optional<EnrollTarget>& current) const;
    std::optional<Row> learningRow(const std::optional<EnrollTarget>& current) const;
    Row modelRow();
    std::vector<Row> downloadBlock() const;
    void changed() {
        if (onChange) onChange();
    }

    Source& source_;
    std::vector<VoiceProfile> shownProfiles_;
    std::optional<VoiceProfile> deleting_;
    bool deletingModels_ = false;
    std::optional<Confirmation> confirmation_;
    std::optional<std::int64_t> folderBytes_;
    bool measuring_ = false;
    Lifetime lifetime_;
};

} // namespace tarvish
