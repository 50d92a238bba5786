/*
 * Marks the newest dictation's id when the step first appears, and yields a card only once another
 * dictation is newest and the box holds text.
 */
#include "Tarvish/Onboarding/PracticeResult.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

void PracticeResult::stepShown(const std::optional<HistoryItem>& last) {
    if (shown_) return;
    shown_ = true;
    if (last) before_ = last->id;
}

std::optional<PracticeResult::Card> PracticeResult::card(const std::optional<HistoryItem>& last,
                                                         const std::string& practice) const {
    // With no dictation at the first showing before_ stays empty, and an id never equals an empty
    // optional, so the first dictation gets its card.
    if (!shown_ || !last || practice.empty() || last->id == before_) return std::nullopt;
    return Card{L10n::tr("Corvane帮你做了这些"), whatHappened(last->outcome),
                L10n::tr("松开到出字 %@ 秒", L10n::decimal(last->latencySeconds, 1))};
}

std::string PracticeResult::whatHappened(const std::string& outcome) {
    // Only a result the cleanup service rewrote lost its fillers and its correction.
    if (outcome == "ok" || outcome == "retried")
        return L10n::tr("去掉了「嗯」「呃」「然后」，把「三点，不对，四点」改成了「四点」，补上了标点。");
    if (outcome == "command") return L10n::tr("按你说的指令写好了。");
    // Unknown outcome words end here too.
    return L10n::tr("这次没有经过整理服务，插入的是识别原文。登录整理服务后会去掉口头禅、补上标点。");
}

} // namespace tarvish
