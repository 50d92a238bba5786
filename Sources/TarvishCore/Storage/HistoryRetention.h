#pragma once

#include <cstdint>
#include <optional>

namespace tarvish {

// How long history is kept; an absent field means no limit. The history store names it
// HistoryStore::Retention.
struct HistoryRetention {
    std::optional<std::int64_t> textDays;
    std::optional<std::int64_t> audioDays;
    std::optional<std::int64_t> audioMaxBytes;

    bool operator==(const HistoryRetention&) const = default;
};

} // namespace tarvish
