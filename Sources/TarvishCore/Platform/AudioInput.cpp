/*
 * Pairs one localized message for the user with the server's own reason.
 */
#include "TarvishCore/Platform/AudioInput.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

AudioInputError::AudioInputError(std::string reason)
    : UserFacingError(L10n::tr("麦克风无法启动")), reason(std::move(reason)) {}

} // namespace tarvish
