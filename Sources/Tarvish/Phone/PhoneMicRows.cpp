/*
 * Turns a snapshot of the phone microphone service into plain rows of texts and buttons, and a
 * pressed button's action back into a service call. Buttons carry an action instead of a callback,
 * and a phone's row carries its id, which is what forgetting looks up. Time comes in as an
 * argument, so the countdown moves only when the caller passes a later one.
 */
#include "Tarvish/Phone/PhoneMicRows.h"

#include "Tarvish/Phone/PhoneMicService.h"
#include "TarvishCore/Support/Localization.h"

#include <algorithm>

namespace tarvish::PhoneMicRows {

State State::of(const PhoneMicService& service) {
    return {service.pairedPhones(), service.connectedID(),  service.standbyUntil(), service.pairing(),
            service.asking(), service.askingReplaces(), service.problem()};
}

std::vector<Row> rows(const State& state, Clock::TimePoint now) {
    const Button startPairing{L10n::tr("开始配对"), Action::startPairing};
    // Tested before the pairing, because a phone asks while the pairing is still running and its
    // question has to win.
    if (state.asking) {
        return {{Row::Kind::question,
                 L10n::tr("「%@」想用作这台电脑的麦克风", *state.asking),
                 state.askingReplaces ? L10n::tr("已经配对过一台同名的 iPhone，允许后它会被替换。只有你自己的 iPhone 才点允许。")
                                      : L10n::tr("只有你自己的 iPhone 才点允许。"),
                 {{L10n::tr("拒绝"), Action::deny}, {L10n::tr("允许"), Action::allow, true}},
                 {}}};
    }
    if (state.pairing) {
        return {{Row::Kind::pairing,
                 L10n::tr("正在用这台电脑的扬声器播放配对声音…"),
                 L10n::tr("在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，手机放在这台电脑旁边。"),
                 {{L10n::tr("取消"), Action::cancelPairing}},
                 {}}};
    }
    if (state.phones.empty()) {
        return {{Row::Kind::empty,
                 L10n::tr("还没有配对的 iPhone"),
                 L10n::tr("在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，再点这里的「开始配对」。这台电脑会播一段很轻的声音，手机听到后在这里点「允许」。"),
                 {startPairing},
                 {}}};
    }
    std::vector<Row> shown;
    for (const PairedPhone& phone : state.phones)
        shown.push_back({Row::Kind::phone, phone.name, status(state, phone, now), {{L10n::tr("删除"), Action::forget}}, phone.id});
    shown.push_back({Row::Kind::pairAnother, L10n::tr("配对另一台 iPhone"), {}, {startPairing}, {}});
    return shown;
}

std::string status(const State& state, const PairedPhone& phone, Clock::TimePoint now) {
    // Without a connected phone the optional is empty and equals no id, so each phone then gets
    // the other text.
    if (state.connectedID == phone.id && state.standbyUntil && *state.standbyUntil > now) {
        const double seconds = std::chrono::duration<double>(*state.standbyUntil - now).count();
        // Rounds to the nearest minute but never below 1: 90 s shows 2, 89 s shows 1, and 10 s,
        // which would round to 0, still shows 1.
        const auto minutes = std::max<std::int64_t>(1, std::int64_t(seconds / 60 + 0.5));
        return L10n::tr("待命中 · 还剩 %lld 分钟", minutes);
    }
    return L10n::tr("未待命 · 这时用这台电脑的麦克风（在手机「Mac」页点开始待命）");
}

void perform(PhoneMicService& service, Action action, const std::optional<std::string>& phoneID) {
    switch (action) {
    case Action::deny: return service.answer(false);
    case Action::allow: return service.answer(true);
    case Action::cancelPairing: return service.stopPairing();
    case Action::startPairing: return service.startPairing();
    case Action::forget: {
        auto phone = std::ranges::find_if(service.pairedPhones(), [&](const PairedPhone& listed) { return listed.id == phoneID; });
        // A missing id, or a phone that left the list after its row was built, matches nothing and
        // is ignored.
        if (phone == service.pairedPhones().end()) return;
        const PairedPhone chosen = *phone; // forget() edits the list the iterator points into
        service.forget(chosen);
        return;
    }
    }
}

} // namespace tarvish::PhoneMicRows
