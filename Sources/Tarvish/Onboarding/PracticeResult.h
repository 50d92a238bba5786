#pragma once

#include "TarvishCore/Storage/HistoryItem.h"

#include <optional>
#include <string>

namespace tarvish {

// The card that tells the user what became of their first dictation into the practice box. It shows
// only a dictation delivered after the step came on screen (an older one is not the practice), and
// says only what was done to that dictation.
class PracticeResult {
public:
    struct Card {
        std::string title;
        std::string whatHappened;
        std::string latency; // "松开到出字 1.0 秒"
        bool operator==(const Card&) const = default;
    };

    // The first-dictation step came on screen with `last` as the newest dictation; later showings of
    // the step keep the first one's mark.
    void stepShown(const std::optional<HistoryItem>& last);
    std::optional<Card> card(const std::optional<HistoryItem>& last, const std::string& practice) const;

    // What the line says of a dictation with this outcome word.
    static std::string whatHappened(const std::string& outcome);

private:
    bool shown_ = false;
    std::optional<std::string> before_; // the id of the dictation that was newest then
};

} // namespace tarvish
