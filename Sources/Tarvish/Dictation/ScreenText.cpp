/*
 * Turns the lower part of an application's largest window into text: pick the window, capture it
 * scaled, cut off the upper rows, recognise, sort and join. read() posts the whole chain as one
 * task, and a step that yields nothing ends it, so the completion gets the same nothing for a
 * missing permission, window or line of text. The object keeps no results between reads, only
 * references to its three services, which have to outlive it.
 */
#include "Tarvish/Dictation/ScreenText.h"

#include <algorithm>
#include <cmath>

namespace tarvish {

namespace {

constexpr double minimumWidth = 200;
constexpr double minimumHeight = 150;
constexpr double maximumCaptureWidth = 1800;
constexpr double maximumScale = 2;

// The rows from (1 - fraction) of the height to the bottom, widened to whole pixels and kept inside
// the image; nothing when no row is left.
std::optional<RasterImage> bottomPart(const RasterImage& image, double fraction) {
    // With a height of 101 and a fraction of 0.25, top is 75.75, so rows 75 to 100 are kept, 26 in
    // all. A fraction above 1 makes top negative, and the clamp then keeps the whole image.
    const double top = (1 - fraction) * image.height;
    const int firstRow = std::max(0, static_cast<int>(std::floor(top)));
    const int endRow = std::min(image.height, static_cast<int>(std::ceil(top + fraction * image.height)));
    if (image.width <= 0 || endRow <= firstRow) return std::nullopt;
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    RasterImage part{image.width, endRow - firstRow, {}};
    // Rows must be packed, four bytes a pixel without padding: the byte offsets rest on that.
    part.rgba.assign(image.rgba.begin() + static_cast<std::ptrdiff_t>(firstRow * rowBytes),
                     image.rgba.begin() + static_cast<std::ptrdiff_t>(endRow * rowBytes));
    return part;
}

} // namespace

ScreenText::ScreenText(WindowCapture& windows, TextRecognizer& recognizer, Executor& background)
    : windows_(windows), recognizer_(recognizer), background_(background) {}

void ScreenText::read(pid_t application, double fraction, std::function<void(std::optional<std::string>)> completion) {
    // The task holds `this`, so the object has to live until its posted reads have run.
    background_.post([this, application, fraction, completion = std::move(completion)] {
        completion(readNow(application, fraction));
    });
}

std::optional<std::string> ScreenText::readNow(pid_t application, double fraction) {
    if (!windows_.isPermitted()) return std::nullopt;
    auto all = windows_.windows(application);
    if (!all) return std::nullopt;
    std::optional<WindowInfo> largest;
    for (const WindowInfo& window : *all) {
        if (!window.ordinary || window.width <= minimumWidth || window.height <= minimumHeight) continue;
        // Among equal areas the first one wins.
        if (!largest || window.width * window.height > largest->width * largest->height) largest = window;
    }
    if (!largest) return std::nullopt;
    // A window 1200 wide is captured at scale 1.5, so 1800 across; one 800 wide would reach 2.25
    // and is held to 2, so 1600.
    const double scale = largest->width <= 1 ? maximumScale : std::min(maximumCaptureWidth / largest->width, maximumScale);
    auto image = windows_.capture(largest->id, static_cast<int>(largest->width * scale),
                                  static_cast<int>(largest->height * scale));
    if (!image) return std::nullopt;
    auto part = bottomPart(*image, fraction);
    if (!part) return std::nullopt;
    return recognize(*part);
}

std::optional<std::string> ScreenText::recognize(const RasterImage& image) {
    auto observations = recognizer_.recognize(image);
    if (!observations) return std::nullopt;
    // Top to bottom by the lower edge; lines at the same height keep the recognizer's order.
    std::stable_sort(observations->begin(), observations->end(),
                     [](const TextObservation& a, const TextObservation& b) { return a.bottom < b.bottom; });
    std::string joined;
    // Not the same as testing `joined`: after a first line with empty text it is still empty, yet
    // the next line needs its separator.
    bool any = false;
    for (const TextObservation& observation : *observations) {
        if (!observation.text) continue;
        if (any) joined += '\n';
        joined += *observation.text;
        any = true;
    }
    if (!any) return std::nullopt;
    return joined;
}

} // namespace tarvish
