#pragma once

#include "TarvishCore/Platform/TextRecognizer.h"

#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

namespace tarvish {

// Tesseract 5's neural line recognizer with the Simplified Chinese and English models, page layout
// found automatically, dictionaries off (no language correction). The models are loaded once, on the
// first recognition; recognitions run one at a time.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    std::optional<std::vector<TextObservation>> recognize(const RasterImage& image) override;

private:
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool loaded_ = false;
    bool unavailable_ = false;
};

} // namespace tarvish
