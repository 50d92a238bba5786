#include "TarvishCore/Platform/Workspace.h"

#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// The keys a name is looked up under for `locale`, best first: "Name[lang_COUNTRY@MODIFIER]",
// "Name[lang_COUNTRY]", "Name[lang@MODIFIER]", "Name[lang]", "Name". An encoding (".UTF-8") is ignored.
std::vector<std::string> nameKeys(std::string locale) {
    locale = locale.substr(0, locale.find('.') == std::string::npos ? locale.size() : locale.find('.'));
    const size_t at = locale.find('@');
    const std::string modifier = at == std::string::npos ? "" : locale.substr(at);
    const std::string withCountry = locale.substr(0, at);
    const std::string language = withCountry.substr(0, withCountry.find('_'));
    std::vector<std::string> keys;
    for (const std::string& tag : {withCountry + modifier, withCountry, language + modifier, language})
        if (!tag.empty() && std::find(keys.begin(), keys.end(), "Name[" + tag + "]") == keys.end())
            keys.push_back("Name[" + tag + "]");
    keys.emplace_back("Name");
    return keys;
}

// The Name of the [Desktop Entry] group under the first of `keys` that it has.
std::optional<std::string> entryName(const std::string& text, const std::vector<std::string>& keys) {
    std::istringstream lines(text);
    bool inEntry = false;
    std::map<std::string, std::string> names;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inEntry && line.rfind("Name", 0) == 0 && equals != std::string::npos && equals + 1 < line.size())
            names.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    for (const std::string& key : keys)
        if (auto found = names.find(key); found != names.end()) return found->second;
    return std::nullopt;
}

} // namespace

std::optional<std::string> desktopEntryName(const std::string& identifier, const std::string& locale) {
    // An identifier is one file name; anything that could reach another folder names no entry.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier.front() == '.') return std::nullopt;
    for (const fs::path& folder : dataFolders())
        if (auto text = Files::read(folder / "applications" / (identifier + ".desktop")))
            if (auto name = entryName(*text, nameKeys(locale))) return name;
    return std::nullopt;
}

} // namespace tarvish
