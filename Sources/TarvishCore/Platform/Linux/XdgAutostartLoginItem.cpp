#include "TarvishCore/Platform/LoginItem.h"

#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"

#include <system_error>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// The path as one quoted argument of an Exec key, so that no character of it is read as a field code
// or splits it. The quoting escapes are themselves string-escaped in the file, hence doubled.
std::string quotedArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += std::string("\\\\") + c;
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "\"";
}

class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem(fs::path folder, fs::path executable)
        : entry_(folder / (std::string(AppName::bundleID) + ".desktop")), executable_(std::move(executable)) {}

    bool isEnabled() const override {
        std::error_code ignored;
        return fs::is_regular_file(entry_, ignored);
    }

    void setEnabled(bool enabled) override {
        if (!enabled) {
            std::error_code error;
            if (!fs::remove(entry_, error) && error) throw std::system_error(error, "removing " + entry_.string());
            return;
        }
        fs::create_directories(entry_.parent_path());
        Files::writeAtomically(entry_, "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=" + std::string(AppName::folder) + "\n"
                                       "Exec=" + quotedArgument(executable_.string()) + "\n"
                                       "X-GNOME-Autostart-enabled=true\n");
    }

private:
    fs::path entry_;
    fs::path executable_;
};

} // namespace

std::unique_ptr<LoginItem> autostartLoginItem(fs::path autostartFolder, fs::path executable) {
    return std::make_unique<XdgAutostartLoginItem>(std::move(autostartFolder), std::move(executable));
}

} // namespace tarvish
