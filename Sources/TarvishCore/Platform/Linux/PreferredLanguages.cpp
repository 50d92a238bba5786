/*
 * Turns the locale variables of the environment into language tags in order of preference, without
 * duplicates. languageTags parses one variable's value, and preferredLanguages joins the results.
 */
#include "TarvishCore/Platform/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tarvish {

std::vector<std::string> languageTags(const std::string& setting) {
    std::vector<std::string> tags;
    std::istringstream entries(setting);
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        // Drops the encoding and modifier: "de_AT.UTF-8" becomes "de_AT", then "de-AT" below. With
        // neither present, find_first_of gives npos and the whole entry stays.
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C" || entry == "POSIX") continue;
        std::replace(entry.begin(), entry.end(), '_', '-');
        if (std::find(tags.begin(), tags.end(), entry) == tags.end()) tags.push_back(entry);
    }
    return tags;
}

std::vector<std::string> preferredLanguages() {
    // The order in which gettext consults the environment: LANGUAGE lists preferences, then the locale.
    std::vector<std::string> tags;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        for (auto& tag : languageTags(value))
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
        // LANGUAGE adds to the locale's tag instead of replacing it: LANGUAGE=de:en with
        // LANG=en_US.UTF-8 gives de, en, en-US.
        if (std::string(variable) != "LANGUAGE" && !tags.empty()) break;
    }
    return tags;
}

} // namespace tarvish
