/*
 * Builds the wizard's sentences about the dictation key from the settings passed in and keeps no
 * state, so calling again picks up a changed key. Where the gesture matters, tapToToggle chooses
 * between holding the key and pressing it twice.
 */
#include "Tarvish/Onboarding/KeyTexts.h"

#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::KeyTexts {

std::string label(const TarvishSettings& settings) { return settings.hotkeyLabel(); }

std::string findKeySubtitle(const TarvishSettings& settings) {
    return L10n::tr("按一下 %@ 键，下面的键帽会亮起来。", label(settings));
}

std::string keyStatus(bool seen) { return seen ? L10n::tr("收到了，快捷键可用") : L10n::tr("等你按一下…"); }

std::string firstDictationSubtitle(const TarvishSettings& settings) {
    if (!settings.tapToToggle)
        return L10n::tr("点一下下面的框，按住 %@ 读出示范句（口头禅也照念），读完松开。", label(settings));
    // The label is passed twice because the sentence names the key twice: to start and to stop.
    return L10n::tr("点一下下面的框，按 %@ 开始，读出示范句（口头禅也照念），再按一下 %@。", label(settings),
                    label(settings));
}

std::string commandMode(const TarvishSettings& settings) {
    if (!settings.hotkey().takesShiftForCommand())
        return L10n::tr("这个听写键本身带 Shift，不能再加 Shift 进入指令模式；在「通用」里换一个键就能用。");
    // Argument order matters: Shift, held first, fills the first placeholder and the dictation key
    // the second.
    return L10n::tr("选中一段文字，按住 %@ 再按 %@，说「改正式一点」或「翻成英文」。没选中时，说「写一封请假邮件」它会直接写。",
                    Hotkey::modifierName(Hotkey::shift), label(settings));
}

std::string done(const TarvishSettings& settings) {
    if (!settings.tapToToggle)
        return L10n::tr("在任何 App 里按住 %@ 说话，松开插入。Corvane的图标在系统托盘里，随时可以打开。", label(settings));
    return L10n::tr("在任何 App 里按 %@ 开始说，再按一下插入。Corvane的图标在系统托盘里，随时可以打开。", label(settings));
}

} // namespace tarvish::KeyTexts
