/*
 * Maps the interface language between enum, stored code and row title, and applies a new choice by
 * saving it and relaunching. The stored form is a list with one code, and no entry at all means
 * `system`; set() writes that form and current() reads it back, so the two must agree. In set()
 * the order is save, launch, quit, and a failure in either of the first two steps leaves this
 * instance running.
 */
#include "Tarvish/Settings/InterfaceLanguage.h"

#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <nlohmann/json.hpp>

namespace tarvish::InterfaceLanguages {

const std::vector<InterfaceLanguage>& all() {
    static const std::vector<InterfaceLanguage> languages{InterfaceLanguage::system, InterfaceLanguage::zhHans,
                                                          InterfaceLanguage::zhHant, InterfaceLanguage::en};
    return languages;
}

std::string_view code(InterfaceLanguage language) {
    switch (language) {
    case InterfaceLanguage::system:
        return "system";
    case InterfaceLanguage::zhHans:
        return "zh-Hans";
    case InterfaceLanguage::zhHant:
        return "zh-Hant";
    case InterfaceLanguage::en:
        return "en";
    }
    return "system";
}

std::optional<InterfaceLanguage> fromCode(std::string_view text) {
    // Inverts code() by trying each entry of all(), so a language left out of that list would not
    // be recognised when read back.
    for (InterfaceLanguage language : all())
        if (code(language) == text) return language;
    return std::nullopt;
}

std::string title(InterfaceLanguage language) {
    switch (language) {
    case InterfaceLanguage::system:
        return L10n::tr("跟随系统");
    case InterfaceLanguage::zhHans:
        return L10n::untranslated("简体中文");
    case InterfaceLanguage::zhHant:
        return L10n::untranslated("繁體中文");
    case InterfaceLanguage::en:
        return "English";
    }
    return {};
}

InterfaceLanguage current(const UserDefaults& defaults) {
    const auto stored = defaults.object(key);
    // The tests run left to right, so [0] is reached only on a non-empty array. Of several entries
    // only the first counts: ["en", "zh-Hans"] reads as English.
    if (!stored || !stored->is_array() || stored->empty() || !(*stored)[0].is_string()) return InterfaceLanguage::system;
    return fromCode((*stored)[0].get<std::string>()).value_or(InterfaceLanguage::system);
}

bool usesEnglishCatalogue(InterfaceLanguage language, bool desktopIsChinese) {
    switch (language) {
    case InterfaceLanguage::system:
        return !desktopIsChinese;
    case InterfaceLanguage::en:
        return true;
    case InterfaceLanguage::zhHans:
    case InterfaceLanguage::zhHant:
        return false;
    }
    return false;
}

std::optional<std::string> set(InterfaceLanguage language, UserDefaults& defaults, const Restart& restart) {
    if (language == current(defaults)) return std::nullopt;
    // `system` is stored as the absence of the key, which current() reads back as `system`.
    if (language == InterfaceLanguage::system)
        defaults.remove(key);
    else
        defaults.set(key, nlohmann::json::array({std::string(code(language))}));
    // The new instance reads the file: without it on disk there is nothing to restart for.
    if (auto failure = defaults.saveFailure()) return L10n::tr("界面语言没能保存：%@", *failure);
    Log::info("interface language: " + std::string(code(language)) + ", relaunching");
    // The choice is already on disk here, so a failed launch only delays it until the next start.
    if (auto failure = restart.launch()) {
        Log::info("relaunch failed: " + *failure);
        return L10n::tr("没能重新启动Corvane：%@。新的界面语言在下次启动时生效。", *failure);
    }
    restart.quit();
    return std::nullopt;
}

} // namespace tarvish::InterfaceLanguages
