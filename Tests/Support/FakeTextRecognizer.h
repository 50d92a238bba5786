#pragma once

#include "TarvishCore/Platform/TextRecognizer.h"

#include <vector>

namespace tarvish::testing {

// Answers every image with the observations the test set, and keeps the images it was given.
class FakeTextRecognizer final : public TextRecognizer {
public:
    std::optional<std::vector<TextObservation>> answer = std::vector<TextObservation>{};
    std::vector<RasterImage> images;

    std::optional<std::vector<TextObservation>> recognize(const RasterImage& image) override {
        images.push_back(image);
        return answer;
    }
};

} // namespace tarvish::testing
