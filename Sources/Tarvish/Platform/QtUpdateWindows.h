#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

namespace tarvish {

// The update framework's own windows: the offer of a new version, "up to date" and a failure.
class QtUpdateWindows final : public SoftwareUpdate::UserInterface {
public:
    bool applicationHasFocus() override;
    void showUpdate(const SoftwareUpdate::Item& item, std::function<void(Choice)> reply) override;
    void showNoUpdate() override;
    void showError(const std::string& description) override;
};

} // namespace tarvish
