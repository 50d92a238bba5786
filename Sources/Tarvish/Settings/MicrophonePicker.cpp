/*
 * Builds the rows of the microphone picker and finds the one for the stored choice. The default
 * row carries no value and the others carry a device UID, so a row's value can be compared
 * directly with the stored setting.
 */
#include "Tarvish/Settings/MicrophonePicker.h"

#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::MicrophonePicker {

namespace {

std::string deviceName(const AudioDevices::Device& device) {
    return device.continuity() ? L10n::tr("%@（连续互通相机）", device.name) : device.name;
}

} // namespace

std::vector<Row> rows(const std::vector<AudioDevices::Device>& devices,
                      const std::optional<AudioDevices::Device>& defaultDevice) {
    std::vector<Row> rows;
    rows.push_back({std::nullopt, defaultDevice ? L10n::tr("系统默认（%@ %@）", std::string(AudioDevices::emoji(defaultDevice->kind)),
                                                           defaultDevice->name)
                                                : L10n::tr("系统默认")});
    for (const AudioDevices::Device& device : devices)
        rows.push_back({device.uid, std::string(AudioDevices::emoji(device.kind)) + " " + deviceName(device)});
    rows.push_back({TarvishSettings::phoneMicrophoneUID, "📱 " + L10n::tr("iPhone（Corvane App）")});
    return rows;
}

std::optional<std::size_t> selected(const std::vector<Row>& rows, const std::optional<std::string>& microphoneUID) {
    // Two empty optionals compare equal, so with no stored choice the default row at index 0 is
    // found. The first match wins if a UID occurs twice.
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows[index].value == microphoneUID) return index;
    return std::nullopt;
}

} // namespace tarvish::MicrophonePicker
