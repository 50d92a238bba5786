/*
 * Builds the errors thrown when a recognizer cannot be created: each factory keeps the raw path or
 * engine name as payload and fills it into the localized message.
 */
#include "TarvishCore/ASR/ASRError.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

ASRError::ASRError(Kind kind, std::string payload, const std::string& description)
    : UserFacingError(description), kind_(kind), payload_(std::move(payload)) {}

ASRError ASRError::modelMissing(const std::string& path) {
    return {Kind::modelMissing, path, L10n::tr("语音模型文件缺失：%@", path)};
}

ASRError ASRError::initFailed(const std::string& engine) {
    return {Kind::initFailed, engine, L10n::tr("语音识别引擎初始化失败：%@", engine)};
}

} // namespace tarvish
