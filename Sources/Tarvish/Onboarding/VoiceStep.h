#pragma once

#include "Tarvish/Onboarding/OnboardingApp.h"

#include <string>

namespace tarvish {

// The voice-print step's rules: which block it shows, the download's percentage, and the download
// and its cancellation, which go through the only-my-voice setting.
namespace VoiceStep {

enum class Block {
    enrolled,      // the current microphone has a voice print
    downloading,   // the isolation models are on their way
    downloadOffer, // the isolation models are missing
    unavailable,   // missing, and this build cannot download them: nothing to offer
    noMicrophone,  // nothing to enrol from: a message, not a sheet that could not record
    enrol,
};

Block block(const OnboardingApp& app);
// "99%": the whole percent, truncated, within 0 to 100; a fraction that is not a number shows 0.
std::string percent(double fraction);
// Switches only-my-voice on, which starts the download; when it is on already, starts it directly.
void download(OnboardingApp& app);
// Switches only-my-voice off, which cancels the download and forgets its failure.
void cancelDownload(OnboardingApp& app);

} // namespace VoiceStep

} // namespace tarvish
