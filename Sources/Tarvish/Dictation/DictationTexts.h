#pragma once

#include "Tarvish/HUD/HUDModel.h"
#include "TarvishCore/Engine/DictationOutput.h"
#include "TarvishCore/System/TextInserter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvish {

// One thing the pill says about a dictation, and for how long.
struct DictationNotice {
    HUDPhase phase;
    double seconds = 0;
    std::optional<double> latency; // of a plain insertion, shown after its text
};

// Every word the dictation controller puts on the HUD, in one place: the notices on the pill and the
// notes under it. The controller chooses which as the dictation goes; the HUD shows them.
namespace DictationTexts {

// Refusals of a start.
DictationNotice modelMissingRetrying();
DictationNotice engineNotReady(const std::string& status);
DictationNotice microphoneNotAllowed();
DictationNotice secureFieldAtStart();
DictationNotice audioServerSilent();
// `reason`: the failure's own user-facing text, when it has one.
DictationNotice microphoneFailed(const std::optional<std::string>& reason);
DictationNotice phoneFailed(const std::string& reason);
// Why a spoken command cannot run now, and the refusal that says it.
std::string commandNeedsCleanupService();
// A service is chosen but cannot run: no key, no address.
std::string commandNeedsSetUpService();
std::string commandNeedsNetwork();
DictationNotice commandRefused(const std::string& why);

// Notes under the pill while recording.
std::string phoneNotOnStandby();
std::string echoCancellerLate();
std::string voiceModelsDownloading(std::int64_t percent);
std::string voiceModelsMissing();
std::string learningVoice(std::int64_t have, std::int64_t need);
std::string stillProcessing();

// Ends without a delivery.
DictationNotice tooShort();
DictationNotice recognitionFailed();
DictationNotice commandNotCarriedOut(const std::string& why);
DictationNotice microphoneSilent();
DictationNotice nothingHeard();
DictationNotice secureFieldAtDelivery();
// Why a text was parked in the status item: the user switched windows, no field took it, or the user's
// clipboard could not be read, so nothing was pasted over it.
enum class Parked { switchedWindows, noField, clipboardUnread };
std::string parkReason(Parked why);

// A cancelled recording, recognised for the history.
DictationNotice cancelledRecordingKept();
// `whenThereIsRoom`: the disk was full, and the text is stored once there is room.
DictationNotice cancelledNotStored(bool whenThereIsRoom);
DictationNotice cancelledStored();
DictationNotice cancelledStoredWithoutRecording();

// After a delivery. `pasteKeys`: the names of the keys that paste where the text was meant to go, for
// a text left on the clipboard. `openRouter`: the clean-up service is OpenRouter, whose limits come
// with their own advice.
DictationNotice outcome(const DictationOutput& output, TextInserter::Method method, double latency,
                        const std::string& pasteKeys, bool openRouter);
// The history's answer, when it is worth a word: not stored (`whenThereIsRoom`: for lack of space, to be
// stored once there is room), stored without its recording, or stored in the temporary history.
DictationNotice notStored(TextInserter::Method method, bool whenThereIsRoom);
DictationNotice storedWithoutRecording(TextInserter::Method method);
DictationNotice historyInTemporaryFolder(TextInserter::Method method);

} // namespace DictationTexts

} // namespace tarvish
