#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvish {

// The measurements of one span of a recording: where the residual (the span minus the extracted voice)
// holds speech, how much each of its windows sounds like the user, and the extracted voice itself.
struct SpanFeatures {
    struct Window {
        std::int64_t start = 0; // samples, relative to the span's first sample
        std::int64_t end = 0;
        float residual = 0; // similarity of the residual's embedding to the voice print
        std::optional<std::vector<float>> mixture; // embedding of the span's own samples, below segSim only
        float share = 0;    // residual energy over the span's energy in the window

        bool operator==(const Window&) const = default;
    };

    std::vector<Window> windows;  // ascending
    std::vector<float> extracted; // the fitted extraction, exactly as long as the span

    bool operator==(const SpanFeatures&) const = default;
};

} // namespace tarvish
