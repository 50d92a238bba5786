#pragma once

#include "TarvishCore/Platform/WindowCapture.h"

#include <utility>
#include <vector>

namespace tarvish::testing {

// Windows the test lists, captured as an image whose every pixel holds its row number (in the red
// and green bytes, low byte first), so that a test can tell which rows went on.
class FakeWindowCapture final : public WindowCapture {
public:
    bool permitted = true;
    std::optional<std::vector<WindowInfo>> listed = std::vector<WindowInfo>{};
    bool captureFails = false;
    std::vector<pid_t> listRequests;
    struct Capture {
        std::uint64_t window;
        int width;
        int height;
        bool operator==(const Capture&) const = default;
    };
    std::vector<Capture> captures;

    bool isPermitted() override { return permitted; }
    std::optional<std::vector<WindowInfo>> windows(pid_t application) override {
        listRequests.push_back(application);
        return listed;
    }
    std::optional<RasterImage> capture(std::uint64_t window, int width, int height) override {
        captures.push_back({window, width, height});
        if (captureFails) return std::nullopt;
        RasterImage image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                auto* pixel = &image.rgba[(static_cast<size_t>(row) * width + column) * 4];
                pixel[0] = static_cast<std::uint8_t>(row & 0xFF);
                pixel[1] = static_cast<std::uint8_t>(row >> 8);
            }
        return image;
    }

    // The row number a captured pixel carries.
    static int rowOf(const RasterImage& image, int row) {
        const auto* pixel = &image.rgba[static_cast<size_t>(row) * image.width * 4];
        return pixel[0] | (pixel[1] << 8);
    }
};

} // namespace tarvish::testing
