#pragma once

#include "TarvishCore/Audio/AudioDevices.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish::MicrophonePicker {

// One row of the General page's "输入设备" picker: the stored microphone choice and its text.
struct Row {
    std::optional<std::string> value; // none: the default input
    std::string text;
    bool operator==(const Row&) const = default;
};

// The default input, one row per device in the given order, and the phone, which is always offered.
std::vector<Row> rows(const std::vector<AudioDevices::Device>& devices, const std::optional<AudioDevices::Device>& defaultDevice);

// The row showing the stored choice; none for a device that is no longer attached.
std::optional<std::size_t> selected(const std::vector<Row>& rows, const std::optional<std::string>& microphoneUID);

} // namespace tarvish::MicrophonePicker
