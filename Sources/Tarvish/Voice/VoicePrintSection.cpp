/*
 * Decides what the voice-print settings show and what their buttons do, without drawing anything.
 * rows() turns the source's state into rows: voice prints and learning progress when the models
 * are installed, otherwise the state of their download. perform() receives a row's action and
 * either acts at once or, for deletions, stores a pending confirmation that confirm() carries out
 * and dismissConfirmation() drops. rows() must run before perform(), because it records the
 * profiles that the rows stand for.
 */
#include "Tarvish/Voice/VoicePrintSection.h"

#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Localization.h"

#include <algorithm>

namespace tarvish {

VoicePrintSection::VoicePrintSection(Source& source) : source_(source) {}

std::string VoicePrintSection::switchTitle() { return L10n::tr("声纹识别"); }

std::string VoicePrintSection::switchHelp() {
    return L10n::tr("有人插话时，只保留你的声音。每个输入设备会从你最初几次听写里自动学会你的声音，也可以手动录入；声纹只存在本机，不存录音。");
}

// A switch that is on can always be turned off, even without models. To turn it on, the models
// must be installed or on offer.
bool VoicePrintSection::switchEnabled() const {
    return source_.onlyMyVoice() || source_.hasIsolation() || source_.isolationOffered();
}

// Not a plain getter: it remembers the profiles for perform() and may start measuring the model
// folder.
std::vector<VoicePrintSection::Row> VoicePrintSection::rows() {
    std::vector<Row> shown;
    if (source_.hasIsolation()) {
        const std::optional<EnrollTarget> current = source_.currentInput();
        shownProfiles_ = source_.voiceProfiles();
        for (const VoiceProfile& profile : shownProfiles_) shown.push_back(profileRow(profile, current));
        if (auto learning = learningRow(current)) shown.push_back(*learning);
        // Deleting the models is offered only while the switch is off.
        if (!source_.onlyMyVoice()) shown.push_back(modelRow());
    } else {
        folderBytes_.reset(); // measured again once the models are back
        for (Row& row : downloadBlock()) shown.push_back(std::move(row));
    }
    // Independent of the models' state, so this row can follow either block.
    const auto decision = source_.lastIsolation();
    if (decision && decision->removed())
        shown.push_back({Row::Kind::lastIsolation,
                         L10n::tr("上一次听写去掉了 %@ 秒别人的声音", L10n::decimal(decision->otherSeconds, 1)),
                         {}, {}, 0, {}, {}});
    return shown;
}

VoicePrintSection::Row VoicePrintSection::profileRow(const VoiceProfile& profile,
                                                     const std::optional<EnrollTarget>& current) const {
    const std::string uid = profile.deviceUID.value_or("");
    const AudioDevices::Kind kind = source_.kind(uid);
    // A profile that does not say whether it was learned counts as recorded by hand.
    std::string subtitle = source_.abbreviatedDate(profile.created) +
                           (profile.learned.value_or(false) ? L10n::tr(" 自动学会") : L10n::tr(" 录入"));
    if (current && current->uid == uid) subtitle += L10n::tr(" · 当前输入设备");
    // An enrolment needs a device: a voice print without one can only be deleted.
    std::vector<Button> buttons;
    if (!uid.empty()) buttons.push_back({L10n::tr("重新录入"), Action::reenrol});
    buttons.push_back({L10n::tr("删除"), Action::deleteProfile, true});
    // The creation time goes into the row as the key by which perform() finds the profile again.
    return {Row::Kind::profile,
            std::string(AudioDevices::emoji(kind)) + " " + profile.deviceName.value_or(L10n::tr("未知设备")),
            subtitle,
            std::move(buttons),
            0,
            {},
            profile.created};
}

// Gives a row only for a known current input that has no voice print yet. A profile without a
// device never equals the input's uid, so it does not suppress the row.
std::optional<VoicePrintSection::Row> VoicePrintSection::learningRow(const std::optional<EnrollTarget>& current) const {
    if (!current) return std::nullopt;
    const auto profiles = source_.voiceProfiles();
    if (std::ranges::any_of(profiles, [&](const VoiceProfile& profile) { return profile.deviceUID == current->uid; }))
        return std::nullopt;
    // Stands in when nothing has been learned for this device yet, and shows as 0/5.
    VoiceLearning::Progress progress{0, 5};
    if (auto learning = source_.voiceLearning(current->uid)) progress = learning->progress(VoiceLearning::Thresholds{});
    return Row{Row::Kind::learning,
               current->label(),
               L10n::tr("当前输入设备 · 正在学习（%lld/%lld），正常听写即可", progress.have, progress.need),
               {{L10n::tr("手动录入"), Action::enrolNow}},
               0,
               {},
               {}};
}

VoicePrintSection::Row VoicePrintSection::modelRow() {
    // rows() runs on every redraw. The cached size and the measuring_ flag keep it from starting
    // another measurement while one is running or its result is known. The button shows "…" until
    // the callback stores the size and changed() brings a redraw.
    if (!folderBytes_ && !measuring_) {
        measuring_ = true;
        source_.measureIsolationFolder(lifetime_.guard([this](std::int64_t bytes) {
            measuring_ = false;
            folderBytes_ = bytes;
            changed();
        }));
    }
    const std::string size = folderBytes_ ? formatByteCount(*folderBytes_) : "…";
    return {Row::Kind::model,
            L10n::tr("声纹模型"),
            L10n::tr("关闭时保留，再开启不用重新下载"),
            {{L10n::tr("删除声纹模型（%@）", size), Action::deleteModels, true}},
            0,
            {},
            {}};
}

// The order of the checks is the priority: not offered, downloading, failed, then idle. A running
// download hides a failure that is still reported, and with the switch on and neither of them
// present the block is empty.
std::vector<VoicePrintSection::Row> VoicePrintSection::downloadBlock() const {
    // Asked before anything is offered: a build without the set says so and offers no download.
    if (!source_.isolationOffered())
        return {{Row::Kind::unavailable, L10n::tr("声纹模型"), L10n::tr("此版本不提供"), {}, 0, {}, {}}};
    const std::string total = formatByteCount(source_.isolationTotalBytes());
    if (const auto download = source_.isolationDownload()) {
        // The amount done is derived from the fraction: 0.5 of 200000000 bytes gives 100000000.
        const auto done = std::int64_t(download->fraction * double(source_.isolationTotalBytes()));
        return {{Row::Kind::download,
                 L10n::tr("正在下载声纹模型"),
                 L10n::tr("%@ / %@ · 下载完成后自动生效，不影响听写", formatByteCount(done), total),
                 {{L10n::tr("取消"), Action::cancelDownload}},
                 download->fraction,
                 std::to_string(std::int64_t(download->fraction * 100)) + "%",
                 {}}};
    }
    if (const auto failure = source_.isolationFailure())
        return {{Row::Kind::failure, L10n::tr("声纹模型没有下载完"), failure->message,
                 {{L10n::tr("重试"), Action::retryDownload}}, 0, {}, {}}};
    if (source_.onlyMyVoice()) return {};
    return {{Row::Kind::hint, L10n::tr("开启时会下载声纹模型（%@），只需一次，之后完全在本机运行。", total), {}, {}, 0, {}, {}}};
}

void VoicePrintSection::perform(const Row& row, Action action) {
    // The row is a copy from an earlier redraw, so its profile may no longer be listed; both
    // profile actions then do nothing.
    const auto profile = std::ranges::find_if(shownProfiles_, [&](const VoiceProfile& shown) { return shown.created == row.created; });
    switch (action) {
    case Action::reenrol:
        if (profile != shownProfiles_.end() && profile->deviceUID && !profile->deviceUID->empty() && onEnrol) {
            const std::string& uid = *profile->deviceUID;
            // Without a device name the uid serves as the name.
            onEnrol({uid, profile->deviceName.value_or(uid), source_.kind(uid)});
        }
        return;
    case Action::deleteProfile:
        if (profile == shownProfiles_.end()) return;
        // Copied, because changed() leads to a redraw in which rows() replaces shownProfiles_.
        deleting_ = *profile;
        confirmation_ = {L10n::tr("删除这个设备的声纹？"), L10n::tr("删除后，这个设备会从之后的听写里重新学习你的声音。"),
                         L10n::tr("删除")};
        return changed();
    case Action::enrolNow:
        // The input is read at the click, so the enrolment is for the device in use now, which may
        // differ from the one the row names.
        if (auto current = source_.currentInput(); current && onEnrol) onEnrol(*current);
        return;
    case Action::deleteModels:
        deletingModels_ = true;
        confirmation_ = {L10n::tr("删除声纹模型？"),
                         L10n::tr("再开启「声纹识别」时会重新下载（%@）。你的声纹会保留。",
                                  formatByteCount(source_.isolationTotalBytes())),
                         L10n::tr("删除")};
        return changed();
    // There is no separate cancel call: a download is given up by switching the feature off.
    case Action::cancelDownload: return source_.setOnlyMyVoice(false);
    case Action::retryDownload: return source_.startIsolationDownload();
    }
}

void VoicePrintSection::confirm() {
    if (deleting_) {
        source_.deleteVoiceProfile(*deleting_);
    } else if (deletingModels_ && !source_.onlyMyVoice()) {
        source_.deleteIsolationModels();
        // The size belonged to the deleted folder and must not be shown for a later one.
        folderBytes_.reset();
    }
    dismissConfirmation();
}

// Also the last step of confirm(). The pending state is cleared before changed(), or the view
// would find the confirmation still set and ask again.
void VoicePrintSection::dismissConfirmation() {
    deleting_.reset();
    deletingModels_ = false;
    confirmation_.reset();
    changed();
}

} // namespace tarvish
