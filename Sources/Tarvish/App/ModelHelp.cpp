/*
 * Builds the localised instructions for installing speech models by hand on a computer without a
 * network. SpeechModelPlaces::of collects folders and download addresses from a ModelManager, and
 * the ModelHelp functions only turn them into text, without looking at the disk. speechModelByHand
 * puts the message of placedFileRefused in front when a fault is given.
 */
#include "Tarvish/App/ModelHelp.h"

#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

SpeechModelPlaces SpeechModelPlaces::of(const ModelManager& models) {
    const ModelSources& sources = models.sources();
    return {models.senseVoiceDir(),
            models.vadModel(),
            sources.senseVoiceArchiveURL(),
            sources.vadURL(),
            models.whisperDir(),
            sources.modelHub + "/" + sources.whisperRepository + "/tree/" + sources.whisperRevision,
            sources.whisperFiles};
}

namespace ModelHelp {

// The four arguments fill the placeholders in order, so a translation must keep that order. The
// last is the parent folder, because the user needs the place to put the file.
std::string speechModelByHand(const SpeechModelPlaces& places, const std::optional<ModelFileFault>& refusal) {
    return (refusal ? placedFileRefused(*refusal) + "\n" : std::string()) + L10n::tr("没有网络也能装：在能上网的电脑上下载 SenseVoice 语音模型 %@ 和 %@，把前者里的 model.int8.onnx、tokens.txt "
                    "放进 %@，后者放进 %@。放好后自动加载。",
                    places.modelArchiveURL, places.vadURL, places.modelFolder.string(),
                    places.vadFile.parent_path().string());
}

std::string placedFileRefused(const ModelFileFault& fault) {
    const std::string file = fault.file.filename().string();
    switch (fault.reason) {
    case ModelFileFault::Reason::missing: return L10n::tr("放好的模型文件还不能加载：缺少 %@。", file);
    case ModelFileFault::Reason::cutShort:
        return L10n::tr("放好的 %@ 没有加载：文件不完整或已损坏，可能没有复制完。请重新复制这个文件。", file);
    case ModelFileFault::Reason::notVoiceActivity:
        // The name goes in twice: as the refused file and as the ending of the right address.
        return L10n::tr("放好的 %@ 没有加载：它不是可用的 Silero 语音检测模型。请换成从下面以 %@ 结尾的地址下载的文件。", file,
                        file);
    }
    return {};
}

std::string englishModelByHand(const SpeechModelPlaces& places) {
    std::string files;
    for (const std::string& file : places.whisperFiles) files += (files.empty() ? "" : L10n::tr("、")) + file;
    return L10n::tr("没有网络也能装：在能上网的电脑上从 %@ 下载英文增强模型的 %@，放进 %@，再在里面新建一个名为 .complete "
                    "的空文件。放好后，下次启动Corvane时自动加载。",
                    places.whisperPageURL, files, places.whisperFolder.string());
}

} // namespace ModelHelp

} // namespace tarvish
