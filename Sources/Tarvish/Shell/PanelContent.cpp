/*
 * Turns plain snapshots of the application's state into what the status panel shows, without
 * keeping state of its own. The header functions read a Status and test it in the same order,
 * activity first, then permissions, then the engine, so that lamp, title and subtitle agree; a new
 * state has to be placed alike in each. The rows come from RowFacts: rows() lays out the list from
 * top to bottom and asks handsFreeKey() and selectionRow() for the parts that depend on the key
 * mode and the selection.
 */
#include "Tarvish/Shell/PanelContent.h"

#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvish::PanelContent {

namespace {

// An offline provider needs no connection, so a lost network does not count against it.
bool waitsForNetwork(const Status& status) { return !status.isOnline && !status.providerIsOffline; }

} // namespace

Lamp::Kind lampKind(const Status& status) {
    if (status.activity == DictationActivity::recording) return Lamp::Kind::recording;
    if (status.activity == DictationActivity::processing) return Lamp::Kind::busy;
    if (!status.permissionsGranted || !status.engineReady || waitsForNetwork(status)) return Lamp::Kind::attention;
    return Lamp::Kind::ready;
}

std::string title(const Status& status) {
    if (status.activity == DictationActivity::recording) return L10n::tr("正在听");
    if (status.activity == DictationActivity::processing) return L10n::tr("整理中");
    if (!status.permissionsGranted) return L10n::tr("需要授权");
    // While the engine is still getting ready, its message is the title and subtitle() goes on to
    // its later cases; after a failure the message moves to the subtitle.
    if (!status.engineReady) return status.engineFailed ? L10n::tr("语音模型没装好") : status.engineStatusMessage;
    return L10n::tr("就绪");
}

std::string subtitle(const Status& status) {
    if (status.activity == DictationActivity::recording) return L10n::tr("再按 %@ 插入 · %@ 取消", status.hotkeyLabel, Hotkey::escape.label());
    if (status.activity == DictationActivity::processing) return L10n::tr("识别完成，正在整理");
    if (!status.permissionsGranted) return L10n::tr("打开Corvane › 通用 授权");
    if (!status.engineReady && status.engineFailed) return status.engineStatusMessage;
    // Tested before the network: with no rewriting configured, this text shows even when the
    // connection is down.
    if (!status.rewriteConfigured) return L10n::tr("未配置整理服务");
    if (!waitsForNetwork(status))
        return status.tapToToggle ? L10n::tr("按 %@ 开始说话，再按一下插入", status.hotkeyLabel)
                                  : L10n::tr("按住 %@ 说话，松开插入", status.hotkeyLabel);
    return L10n::tr("没有网络 · 先用本机识别，不整理");
}

// Repeats the conditions under which title() reaches its failure text, so a change to the order
// there belongs here too.
bool namesMissingModel(const Status& status) {
    return status.activity == DictationActivity::idle && status.permissionsGranted && !status.engineReady &&
           status.engineFailed;
}

long long minutesSaved(const HistoryStats& stats) {
    // The divisors are doubles, so that part minutes count until the final truncation: 120 words
    // in 60 seconds give 2.4 - 1.0 = 1.4, shown as 1.
    const double minutes = stats.words / 50.0 - stats.seconds / 60.0;
    return minutes > 0 ? static_cast<long long>(std::trunc(minutes)) : 0;
}

std::vector<Figure> figures(const HistoryStats& stats, const std::string& groupedWords) {
    return {{L10n::tr("今天"), groupedWords, std::nullopt},
            {L10n::tr("次数"), std::to_string(stats.count), std::nullopt},
            {L10n::tr("省下"), std::to_string(minutesSaved(stats)), L10n::tr("分钟")}};
}

std::string addTermTitle(const std::string& selection, const std::optional<std::string>& addedTerm) {
    // An empty optional equals no string, so before anything was added the offer shows; it also
    // returns when the selection differs from the added term.
    if (addedTerm == selection) return L10n::tr("已加入词典：%@", selection);
    return L10n::tr("把「%@」加入词典", selection);
}

std::optional<Row> selectionRow(const RowFacts& facts) {
    // A running read wins over a selection already held, so the earlier text is not offered
    // meanwhile.
    if (facts.selectionPending)
        return Row{Row::Kind::command, L10n::tr("正在读取所选文字…"), std::nullopt, false, false, Action::addTerm};
    if (!facts.selection) return std::nullopt;
    return Row{Row::Kind::command, addTermTitle(*facts.selection, facts.addedTerm), std::nullopt, false, true,
               Action::addTerm};
}

std::string duration(int seconds) { return fmt::format("{:02d}:{:02d}", seconds / 60, seconds % 60); }

std::optional<std::string> termFromSelection(const std::string& raw) {
    const std::string term(UnicodeText::trimmingWhitespaceAndNewlines(raw));
    // Tested after trimming, so a line break at either end does no harm while one inside rejects
    // the text. Exactly 40 characters still pass.
    if (term.empty() || DictionaryTerm::holdsLineBreak(term) || UnicodeText::characterCount(term) > 40)
        return std::nullopt;
    return term;
}

std::optional<std::string> handsFreeKey(const RowFacts& facts) {
    if (facts.tapToToggle) return facts.hotkeyLabel;
    if (facts.doubleTapHandsFree) return L10n::tr("双击 %@", facts.hotkeyLabel);
    return std::nullopt;
}

std::vector<Row> rows(const RowFacts& facts) {
    using Kind = Row::Kind;
    const Row divider{Kind::divider};
    std::vector<Row> rows;
    const bool recording = facts.activity == DictationActivity::recording;
    // The retry takes the place of the dictation row just while idle; a running dictation keeps
    // its row, so it can still be ended from here.
    if (facts.engineFailed && facts.activity == DictationActivity::idle)
        rows.push_back({Kind::command, L10n::tr("重试准备语音模型"), std::nullopt, false, true, Action::retryModel});
    else
        rows.push_back({Kind::command, recording ? L10n::tr("结束并插入") : L10n::tr("开始免提听写"),
                        recording ? std::optional(facts.hotkeyLabel) : handsFreeKey(facts), false, true,
                        Action::toggleDictation});
    if (auto row = selectionRow(facts)) rows.push_back(std::move(*row));
    // Tests presence, not length: a recording of 0 seconds still gets its row, with "00:00".
    if (facts.recoverableSeconds)
        rows.push_back({Kind::command, L10n::tr("恢复上一段录音"), duration(*facts.recoverableSeconds), false, true,
                        Action::recover});
    rows.push_back(divider);
    // This row and the dividers keep Row's default action, quit, so a row's kind must be looked at
    // before its action is run.
    rows.push_back({Kind::offlineSwitch, L10n::tr("离线模式")});
    rows.push_back(divider);
    rows.push_back({Kind::command, L10n::tr("打开Corvane"), "Ctrl+O", false, true, Action::openHome});
    rows.push_back({Kind::command, L10n::tr("历史记录"), std::nullopt, false, true, Action::openHistory});
    rows.push_back({Kind::command, L10n::tr("设置…"), "Ctrl+,", false, true, Action::openSettings});
    // A waiting version changes the title and sets the dot, but the row stays disabled until the
    // updater can check.
    if (facts.updaterConfigured)
        rows.push_back({Kind::command,
                        facts.waitingVersion ? L10n::tr("更新到 %@…", *facts.waitingVersion) : L10n::tr("检查更新…"),
                        std::nullopt, facts.waitingVersion.has_value(), facts.updaterCanCheck, Action::checkForUpdates});
    rows.push_back(divider);
    rows.push_back({Kind::command, L10n::tr("退出Corvane"), "Ctrl+Q", false, true, Action::quit});
    return rows;
}

} // namespace tarvish::PanelContent
