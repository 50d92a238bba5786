/*
 * Builds the two isolation failures through named factories, each pairing a kind with its
 * localised text; the private constructor leaves callers no other combination.
 */
#include "TarvishCore/Isolation/IsolationError.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

IsolationError::IsolationError(Kind kind, const std::string& description) : UserFacingError(description), kind_(kind) {}

IsolationError IsolationError::modelsMissing() { return {Kind::modelsMissing, L10n::tr("声纹模型还没下载")}; }

IsolationError IsolationError::enrollmentTooShort() {
    return {Kind::enrollmentTooShort, L10n::tr("录到的说话声太少，请再录一次")};
}

} // namespace tarvish
