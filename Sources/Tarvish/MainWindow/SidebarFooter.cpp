#include "Tarvish/MainWindow/SidebarFooter.h"

#include "Tarvish/Shell/ShellModel.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

SidebarFooter::Inputs SidebarFooter::Inputs::of(const ShellModel& app) {
    return {app.microphoneAuthorized(), app.accessibilityTrusted(), app.engineReady(), app.engineFailed(),
            app.engineStatusMessage(),
            app.rewriteConfigured(),    app.isOnline(),             app.settings().provider,
            app.settings().hotkeyLabel(), app.settings().tapToToggle, app.historyWriteFailing(),
            app.historyInTemporaryFolder(), app.historyWaitsForRoom()};
}

bool SidebarFooter::ready(const Inputs& inputs) {
    return inputs.microphoneAuthorized && inputs.accessibilityGranted && inputs.engineReady &&
           !inputs.historyWriteFailing && !inputs.historyInTemporaryFolder && inputs.rewriteConfigured &&
           (inputs.isOnline || inputs.provider == ProviderKind::offline);
}

// The rules before the engine's in `text` come first here too.
bool SidebarFooter::offersRetry(const Inputs& inputs) {
    return inputs.microphoneAuthorized && inputs.accessibilityGranted && !inputs.historyWriteFailing &&
           !inputs.historyInTemporaryFolder && !inputs.engineReady && inputs.engineFailed;
}

std::string SidebarFooter::text(const Inputs& inputs) {
    if (!inputs.microphoneAuthorized || !inputs.accessibilityGranted) return L10n::tr("需要授权（见「通用」）");
    // What dictation inserts is not kept, or not beyond this run; a dictation refused for the engine
    // says so itself, a history that fails nowhere else. A write that fails matters more than where
    // the history is, and both do not fit on the footer's two lines.
    if (inputs.historyWriteFailing) return L10n::tr("历史无法保存");
    if (inputs.historyInTemporaryFolder)
        return inputs.historyWaitsForRoom ? L10n::tr("磁盘满了，历史先存在临时文件夹，有空间时移回")
                                          : L10n::tr("历史暂存在临时文件夹，下次启动时不再保留");
    if (!inputs.engineReady) return inputs.engineFailed ? L10n::tr("语音模型没装好") : inputs.engineStatusMessage;
    if (!inputs.rewriteConfigured) return L10n::tr("未配置整理服务");
    if (inputs.isOnline || inputs.provider == ProviderKind::offline)
        return inputs.tapToToggle ? L10n::tr("就绪 · 按 %@ 说话", inputs.keyLabel) : L10n::tr("就绪 · 按住 %@ 说话", inputs.keyLabel);
    return L10n::tr("没有网络 · 用本机识别，暂不整理");
}

} // namespace tarvish
