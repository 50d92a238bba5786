#pragma once

#include "TarvishCore/Platform/WindowCapture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// One line of text found in an image.
struct TextObservation {
    std::optional<std::string> text; // the best reading; nothing when there is none
    int top = 0;                     // its bounding box's rows, y growing downwards
    int bottom = 0;

    bool operator==(const TextObservation&) const = default;
};

// Reads printed Simplified Chinese and English text in images, without language correction.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines found, in the recognizer's order; nothing when recognition failed. Thread-safe.
    virtual std::optional<std::vector<TextObservation>> recognize(const RasterImage& image) = 0;

    // The platform's recognizer: Tesseract 5 with its Simplified Chinese and English models.
    static std::unique_ptr<TextRecognizer> system();
};

} // namespace tarvish
