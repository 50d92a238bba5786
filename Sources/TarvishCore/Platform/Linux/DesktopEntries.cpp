#include "TarvishCore/Platform/Workspace.h"

#include "TarvishCore/Support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(fs::path(user) / ".local/share");
    const char* shared = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(shared && *shared ? shared : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty()) folders.emplace_back(folder);
    return folders;
}

// The untranslated Name of the [Desktop Entry] group.
std::optional<std::string> entryName(const std::string& text) {
    std::istringstream lines(text);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> desktopEntryName(const std::string& identifier) {
    // An identifier is one file name; anything that could reach another folder names no entry.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier.front() == '.') return std::nullopt;
    for (const fs::path& folder : dataFolders())
        if (auto text = Files::read(folder / "applications" / (identifier + ".desktop")))
            if (auto name = entryName(*text)) return name;
    return std::nullopt;
}

} // namespace tarvish
