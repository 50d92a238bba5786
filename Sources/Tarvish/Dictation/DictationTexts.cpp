/*
 * Turns the outcomes of a dictation into localized text for the HUD, and for a notice also fixes
 * its phase and how long it stays, from 0.9 to 6 seconds. Functions returning a plain string give
 * notes or reasons that the caller places itself; the others return a finished notice, mostly
 * through one helper for the error phase. Messages about the history are assembled from two parts,
 * where the text went and what became of its storage. Nothing is kept between calls: the arguments
 * alone choose the message, and its translation is looked up anew each time.
 */
#include "Tarvish/Dictation/DictationTexts.h"

#include "TarvishCore/Rewrite/RewriteFailure.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::DictationTexts {

namespace {

// Leaves the latency empty, so a notice built here never carries a timing.
DictationNotice error(std::string text, double seconds) { return {HUDPhase::error(std::move(text)), seconds, std::nullopt}; }

// Where the text went, as a note about its history write begins.
std::string where(TextInserter::Method method) {
    // Each result fills the leading %@ of a history message, so it has to read as a fragment
    // before " · ". Methods not named here count as inserted.
    switch (method) {
    case TextInserter::Method::unconfirmed: return L10n::tr("应用没有回应");
    case TextInserter::Method::notPasted: return L10n::tr("已收进状态栏图标");
    case TextInserter::Method::clipboardOnly: return L10n::tr("已复制");
    default: return L10n::tr("已插入");
    }
}

// Takes the place of where() when the dictation was cancelled and there is no insertion method to
// describe.
std::string cancelledWhere() { return L10n::tr("已取消"); }
std::string savedWhenThereIsRoom(const std::string& went) { return L10n::tr("%@ · 磁盘满了，有空间时再存进历史", went); }
std::string savedWithoutRecording(const std::string& went) { return L10n::tr("%@ · 文字已存，录音没能保存", went); }

} // namespace

DictationNotice modelMissingRetrying() { return error(L10n::tr("语音模型没装好 · 已经在重试"), 2.5); }
// The status is shown as it comes, without a lookup here.
DictationNotice engineNotReady(const std::string& status) { return error(status, 2.5); }
DictationNotice microphoneNotAllowed() { return error(L10n::tr("需要麦克风权限：在设置里打开"), 3.0); }
DictationNotice secureFieldAtStart() { return error(L10n::tr("当前是密码输入或锁屏状态，Corvane不会录音"), 2.0); }
DictationNotice audioServerSilent() { return error(L10n::tr("音频服务没有响应 · 这次没有录音，过一会儿再试"), 3.0); }

// A reason is present only when the recorder threw a UserFacingError; other exceptions arrive as
// nullopt and get the general sentence.
DictationNotice microphoneFailed(const std::optional<std::string>& reason) {
    return error(reason.value_or(L10n::tr("无法开始录音")), 3.0);
}

// The reason is appended after translation, so a percent sign in it is not taken for a
// placeholder.
DictationNotice phoneFailed(const std::string& reason) { return error(L10n::tr("iPhone 无法录音：") + reason, 3.0); }
std::string commandNeedsCleanupService() { return L10n::tr("指令模式需要整理服务（离线模式不可用）"); }
std::string commandNeedsSetUpService() { return L10n::tr("指令模式需要整理服务，请先在设置里配好"); }
std::string commandNeedsNetwork() { return L10n::tr("没有网络，指令模式暂时不可用"); }
DictationNotice commandRefused(const std::string& why) { return error(why, 3.0); }

std::string phoneNotOnStandby() {
    return L10n::tr("iPhone 没有待命（手机Corvane ›「Mac」› 开始待命）· 这次用这台电脑的麦克风");
}
std::string echoCancellerLate() { return L10n::tr("回声消除启动得慢 · 开头几个字可能没录上"); }
// The caller has already cut the fraction to a whole number: 0.428 arrives as 42.
std::string voiceModelsDownloading(std::int64_t percent) {
    return L10n::tr("声纹模型下载中（%lld%）· 这次先不做声纹识别", percent);
}
std::string voiceModelsMissing() { return L10n::tr("声纹模型还没下载好 · 这次不做「声纹识别」"); }
std::string learningVoice(std::int64_t have, std::int64_t need) {
    return L10n::tr("正在学习这个设备上的声纹（%lld/%lld）· 这次先不做声纹识别", have, need);
}
// The controller removes this note after 2.5 seconds only if the model still holds the same text,
// so a note that replaced it stays.
std::string stillProcessing() { return L10n::tr("上一段听写还在处理 · 这次按键没有录音"); }

DictationNotice tooShort() { return error(L10n::tr("录音太短，没有收到声音"), 1.5); }
DictationNotice recognitionFailed() { return error(L10n::tr("语音识别失败 · 录音已保存，可在状态栏图标里重试"), 4.0); }
DictationNotice commandNotCarriedOut(const std::string& why) { return error(L10n::tr("指令没有执行：") + why, 4.0); }
DictationNotice microphoneSilent() {
    return error(L10n::tr("麦克风没有收到任何声音 · 检查麦克风是否被静音，或在设置里换一个输入设备"), 4.0);
}
DictationNotice nothingHeard() { return error(L10n::tr("没有听到内容"), 1.5); }
DictationNotice secureFieldAtDelivery() { return error(L10n::tr("当前是密码输入或锁屏状态，结果已复制到剪贴板"), 3.0); }
std::string parkReason(Parked why) {
    switch (why) {
    case Parked::switchedWindows: return L10n::tr("你切换了窗口 · 文字已收进状态栏图标");
    case Parked::clipboardUnread: return L10n::tr("剪贴板没有应答，没有粘贴以免覆盖它 · 文字已收进状态栏图标");
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case Parked::noField: break;
    }
    return L10n::tr("没找到输入框 · 已收进状态栏图标");
}

DictationNotice cancelledRecordingKept() {
    return error(L10n::tr("已取消 · 录音已保存，可在状态栏图标里「恢复上一段录音」"), 3.0);
}
DictationNotice cancelledNotStored(bool whenThereIsRoom) {
    return error(whenThereIsRoom ? savedWhenThereIsRoom(cancelledWhere()) : L10n::tr("已取消 · 但没能存进历史"), 3.0);
}
DictationNotice cancelledStored() { return {HUDPhase::saved(L10n::tr("已取消 · 文字已存到历史")), 3.0, std::nullopt}; }
DictationNotice cancelledStoredWithoutRecording() { return error(savedWithoutRecording(cancelledWhere()), 3.0); }

// The order of the checks decides the message. An unconfirmed insertion comes first, because the
// rewrite messages below state that the text was inserted.
DictationNotice outcome(const DictationOutput& output, TextInserter::Method method, double latency,
                        const std::string& pasteKeys, bool openRouter) {
    if (method == TextInserter::Method::unconfirmed)
        return {HUDPhase::saved(L10n::tr("应用没有回应 · 文字可能稍后出现，没有的话点复制")), 6.0, std::nullopt};
    if (const auto& failure = output.rewriteError) {
        using Kind = RewriteFailure::Kind;
        if (failure->kind == Kind::offline) return error(L10n::tr("没有网络 · 已插入本机识别的原文（未整理）"), 3.5);
        // Must precede the general daily limit check further down, which would otherwise catch
        // this case and lose the service's own advice.
        if (openRouter && failure->dailyLimit)
            return error(L10n::tr("OpenRouter 今天的免费次数用完了 · 已插入原文。累计充值 10 美元后每天 1,000 次，或在设置里换付费模型"), 6.0);
        // 402 is HTTP's Payment Required; the status is consulted only for failures of kind http.
        if (openRouter && failure->kind == Kind::http && failure->status == 402)
            return error(L10n::tr("OpenRouter 余额不足 · 已插入原文。在设置 › 整理服务里充值，或换回免费模型"), 6.0);
        if (failure->dailyLimit)
            return error(L10n::tr("今天的整理额度用完了 · 已插入本机识别的原文，明天可在历史里重新整理"), 4.5);
        if (failure->kind == Kind::network || failure->kind == Kind::timeout)
            return error(L10n::tr("网络不好 · 已插入本机识别的原文（未整理）"), 3.5);
        return error(L10n::tr("整理失败，已插入原文：") + failure->description, 4.0);
    }
    // Here the rewrite reported no error, but its result was set aside for the recognised text.
    if (output.rewrite && output.rewrite->outcome == RewriteResult::Outcome::fallback)
        return error(L10n::tr("整理结果和你说的对不上 · 已插入识别原文"), 3.5);
    if (method == TextInserter::Method::clipboardOnly)
        return {HUDPhase::done(L10n::tr("已复制，按 %@ 粘贴", pasteKeys)), 2.5, std::nullopt};
    // The only notice that passes the latency on.
    return {HUDPhase::done(L10n::tr("已插入")), 0.9, latency};
}

DictationNotice notStored(TextInserter::Method method, bool whenThereIsRoom) {
    // Lack of space wins over the method's own sentences: clipboardOnly with true gives "已复制"
    // followed by the disk-full text, for 3.5 seconds.
    if (whenThereIsRoom) return error(savedWhenThereIsRoom(where(method)), 3.5);
    if (method == TextInserter::Method::unconfirmed) return error(L10n::tr("应用没有回应 · 也没能存进历史"), 3.0);
    if (method == TextInserter::Method::notPasted) return error(L10n::tr("已收进状态栏图标 · 但没能存进历史"), 3.0);
    const bool copied = method == TextInserter::Method::clipboardOnly;
    return error(copied ? L10n::tr("已复制 · 但没能存进历史") : L10n::tr("已插入 · 但没能存进历史"), 3.0);
}

DictationNotice storedWithoutRecording(TextInserter::Method method) {
    return error(savedWithoutRecording(where(method)), 3.0);
}

DictationNotice historyInTemporaryFolder(TextInserter::Method method) {
    return error(L10n::tr("%@ · 磁盘满了，历史先存在临时文件夹，有空间时移回", where(method)), 4.0);
}

} // namespace tarvish::DictationTexts
