#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvish {

// The stored text of each case of an enumeration, in declaration order: the one place where an
// enumeration's names live, giving toString, fromString and allCases.
template <typename Enum, size_t Count>
struct EnumNames {
    std::array<std::pair<Enum, std::string_view>, Count> entries;

    constexpr std::string_view name(Enum value) const {
        for (const auto& [candidate, text] : entries)
            if (candidate == value) return text;
        return {};
    }

    constexpr std::optional<Enum> parse(std::string_view text) const {
        for (const auto& [candidate, name] : entries)
            if (name == text) return candidate;
        return std::nullopt;
    }

    std::vector<Enum> all() const {
        std::vector<Enum> values;
        for (const auto& entry : entries) values.push_back(entry.first);
        return values;
    }
};

} // namespace tarvish
