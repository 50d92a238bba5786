/*
 * Reads the text lines of an RGBA image with Tesseract and gives each line's text with its top and
 * bottom edge in pixels. One engine is loaded by the first valid image and kept for later ones;
 * the mutex covers both loading and recognition. No result means that the image or the engine
 * failed, while an empty list means that no lines were found.
 */
#include "TarvishCore/Platform/Linux/TesseractTextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <string>

namespace tarvish {

namespace {

constexpr const char* languages = "chi_sim+eng";

std::string withoutTrailingWhitespace(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

std::unique_ptr<TextRecognizer> TextRecognizer::system() { return std::make_unique<TesseractTextRecognizer>(); }

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer() {
    // There is no engine if nothing was recognized yet or loading failed.
    if (api_) api_->End();
}

std::optional<std::vector<TextObservation>> TesseractTextRecognizer::recognize(const RasterImage& image) {
    // SetImage() gets a bare pointer and no length, so the buffer must match the dimensions
    // exactly: 10 by 5 pixels need 200 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (unavailable_) return std::nullopt;
    if (!loaded_) {
        api_ = std::make_unique<tesseract::TessBaseAPI>();
        // Dictionaries are what corrects words by language; they can only be left out when loading.
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "debug_file"};
        // Paired with the names by position; the last one sends the library's debug output to
        // /dev/null.
        std::vector<std::string> values = {"0", "0", "/dev/null"};
        if (api_->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
            // A failed load is remembered, so later calls return at once instead of trying the
            // models again.
            unavailable_ = true;
            api_.reset();
            return std::nullopt;
        }
        api_->SetPageSegMode(tesseract::PSM_AUTO);
        loaded_ = true;
    }
    api_->SetImage(image.rgba.data(), image.width, image.height, 4, image.width * 4);
    // In pixels per inch, and set after SetImage() because it applies to the current image.
    api_->SetSourceResolution(96);
    if (api_->Recognize(nullptr) != 0) {
        // Frees the image and its results but keeps the loaded models.
        api_->Clear();
        return std::nullopt;
    }
    std::vector<TextObservation> lines;
    std::unique_ptr<tesseract::ResultIterator> line(api_->GetIterator());
    if (line) {
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            // The continue still runs the loop's Next(), so a line without a box is skipped and
            // the walk goes on.
            if (!line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // A line whose text is missing or blank is still listed, with its position and no
            // text.
            TextObservation observation{std::nullopt, top, bottom};
            if (text) {
                std::string reading = withoutTrailingWhitespace(text.get());
                if (!reading.empty()) observation.text = reading;
            }
            lines.push_back(observation);
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    api_->Clear();
    return lines;
}

} // namespace tarvish
