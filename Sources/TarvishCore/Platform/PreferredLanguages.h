#pragma once

#include <string>
#include <vector>

namespace tarvish {

// The user's preferred languages as language tags ("zh-TW", "en-US"), most preferred first.
std::vector<std::string> preferredLanguages();

// The tags of a locale setting of the form "zh_TW.UTF-8" or a colon-separated list of them; "C" and
// "POSIX" name no language.
std::vector<std::string> languageTags(const std::string& setting);

} // namespace tarvish
