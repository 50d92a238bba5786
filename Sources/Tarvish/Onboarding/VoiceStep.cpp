/*
 * Picks the voice-print step's block from the app's current state and routes download and cancel
 * through the only-my-voice setting; the functions here keep no state of their own.
 */
#include "Tarvish/Onboarding/VoiceStep.h"

#include "TarvishCore/Support/Localization.h"

#include <algorithm>
#include <cmath>

namespace tarvish::VoiceStep {

Block block(const OnboardingApp& app) {
    if (app.hasVoiceProfile()) return Block::enrolled;
    if (!app.hasIsolation()) {
        if (app.isolationDownload()) return Block::downloading;
        return app.isolationOffered() ? Block::downloadOffer : Block::unavailable;
    }
    // Asked only once the isolation models are there, so while they are missing the download
    // blocks win over a missing microphone.
    if (!app.currentInput()) return Block::noMicrophone;
    return Block::enrol;
}

std::string percent(double fraction) {
    const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The cast cuts off the fraction: 0.999 gives 99%, and 100% waits for a full 1.0.
    return L10n::tr("%lld%", std::int64_t(shown * 100));
}

void download(OnboardingApp& app) {
    TarvishSettings settings = app.settings();
    if (settings.onlyMyVoice) return app.startIsolationDownload();
    settings.onlyMyVoice = true;
    app.setSettings(settings);
}

void cancelDownload(OnboardingApp& app) {
    TarvishSettings settings = app.settings();
    settings.onlyMyVoice = false;
    app.setSettings(settings);
}

} // namespace tarvish::VoiceStep
