#pragma once

#include "TarvishCore/Platform/TextRecognizer.h"
#include "TarvishCore/Platform/WindowCapture.h"
#include "TarvishCore/Support/Executor.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvish {

// Reads the visible text of another application's window from its pixels, for fields that cannot be
// read through the accessibility service: the bottom part of the application's largest window,
// captured at most 1800 pixels across and recognised top line first. Every failure is nothing; nothing
// is reported or logged.
class ScreenText {
public:
    // Captures and recognises on `background`, never on the main thread.
    ScreenText(WindowCapture& windows, TextRecognizer& recognizer, Executor& background);

    // The text of the bottom `fraction` of the largest ordinary window of that process; `completion`
    // runs on the background executor.
    void read(pid_t application, double fraction, std::function<void(std::optional<std::string>)> completion);
    // The text of an image, top line first, lines joined by line feeds; nothing when there is none.
    std::optional<std::string> recognize(const RasterImage& image);

private:
    std::optional<std::string> readNow(pid_t application, double fraction);

    WindowCapture& windows_;
    TextRecognizer& recognizer_;
    Executor& background_;
};

} // namespace tarvish
