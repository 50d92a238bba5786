#pragma once

#include <filesystem>
#include <memory>

namespace tarvish {

// Whether the application starts when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Throws std::system_error when the change cannot be made.
    virtual void setEnabled(bool enabled) = 0;
};

// An XDG autostart entry named after the application in `autostartFolder` (normally
// $XDG_CONFIG_HOME/autostart), starting `executable`.
std::unique_ptr<LoginItem> autostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);

} // namespace tarvish
