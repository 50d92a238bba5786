/*
 * Ties the settings enumerations to the texts they are stored under and to what they mean at run
 * time. One constant table per enumeration backs three small functions: the name for writing, an
 * optional case for reading and the list of cases. The title functions supply display text, while
 * hotkey, idleSeconds and resolved turn a choice into a key, a time limit or a script. Nothing
 * here keeps state, so the calls need no order.
 */
#include "TarvishCore/Storage/SettingsEnums.h"

#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/Localization.h"


namespace tarvish {

namespace {

// TarvishSettings writes these texts to its JSON document and parses them back. If one is changed,
// a document holding the old text no longer matches and the setting returns to its default. A new
// case needs its own row and a higher count.
constexpr EnumNames<HotkeyTrigger, 4> triggerNames{{{
    {HotkeyTrigger::fn, "fn"},
    {HotkeyTrigger::rightOption, "rightOption"},
    {HotkeyTrigger::rightCommand, "rightCommand"},
    {HotkeyTrigger::rightControl, "rightControl"},
}}};

constexpr EnumNames<ProviderKind, 4> providerNames{{{
    {ProviderKind::anthropicKey, "anthropicKey"},
    {ProviderKind::proxy, "proxy"},
    {ProviderKind::openAICompatible, "openAICompatible"},
    {ProviderKind::offline, "offline"},
}}};

constexpr EnumNames<MemoryPolicy, 3> memoryPolicyNames{{{
    {MemoryPolicy::automatic, "automatic"},
    {MemoryPolicy::resident, "resident"},
    {MemoryPolicy::saver, "saver"},
}}};

constexpr EnumNames<AppearanceMode, 3> appearanceNames{{{
    {AppearanceMode::system, "system"},
    {AppearanceMode::light, "light"},
    {AppearanceMode::dark, "dark"},
}}};

constexpr EnumNames<ScriptPreference, 3> scriptPreferenceNames{{{
    {ScriptPreference::system, "system"},
    {ScriptPreference::simplified, "simplified"},
    {ScriptPreference::traditional, "traditional"},
}}};

constexpr EnumNames<SoundTheme, 3> soundThemeNames{{{
    {SoundTheme::droplet, "droplet"},
    {SoundTheme::marimba, "marimba"},
    {SoundTheme::glass, "glass"},
}}};

} // namespace

std::string_view toString(HotkeyTrigger trigger) { return triggerNames.name(trigger); }
std::optional<HotkeyTrigger> hotkeyTriggerFromString(std::string_view text) { return triggerNames.parse(text); }
std::vector<HotkeyTrigger> allHotkeyTriggers() { return triggerNames.all(); }

// Taken from the key itself, so a built-in trigger is labelled by the same method as a custom
// hotkey.
std::string title(HotkeyTrigger trigger) { return hotkey(trigger).label(); }

Hotkey hotkey(HotkeyTrigger trigger) {
    switch (trigger) {
    case HotkeyTrigger::fn: return Hotkey{63, 0};
    case HotkeyTrigger::rightOption: return Hotkey{61, 0};
    case HotkeyTrigger::rightCommand: return Hotkey{54, 0};
    case HotkeyTrigger::rightControl: return Hotkey{62, 0};
    }
    // Reached only by a value that is none of the four cases, say after a cast. It gives the fn
    // key, not the rightControl that TarvishSettings starts with.
    return Hotkey{63, 0};
}

std::string_view toString(ProviderKind kind) { return providerNames.name(kind); }
std::optional<ProviderKind> providerKindFromString(std::string_view text) { return providerNames.parse(text); }
std::vector<ProviderKind> allProviderKinds() { return providerNames.all(); }

std::string_view toString(MemoryPolicy policy) { return memoryPolicyNames.name(policy); }
std::optional<MemoryPolicy> memoryPolicyFromString(std::string_view text) { return memoryPolicyNames.parse(text); }
std::vector<MemoryPolicy> allMemoryPolicies() { return memoryPolicyNames.all(); }

// The texts quote the limits of idleSeconds, 3 minutes for 180.0 and 1 minute for 60.0, so the two
// functions have to change together.
std::string title(MemoryPolicy policy) {
    switch (policy) {
    case MemoryPolicy::automatic: return L10n::tr("自动（推荐）：内存紧张或 3 分钟不用时释放");
    case MemoryPolicy::resident: return L10n::tr("常驻：始终保持加载（约 500 MB），最快");
    case MemoryPolicy::saver: return L10n::tr("省内存：1 分钟不用就释放");
    }
    return {};
}

// No value means no idle limit, which differs from a limit of 0, so callers must test for a value
// before comparing times. The release under memory pressure that the automatic title mentions is
// not part of this number.
std::optional<double> idleSeconds(MemoryPolicy policy) {
    switch (policy) {
    case MemoryPolicy::automatic: return 180.0;
    case MemoryPolicy::resident: return std::nullopt;
    case MemoryPolicy::saver: return 60.0;
    }
    return std::nullopt;
}

std::string_view toString(AppearanceMode mode) { return appearanceNames.name(mode); }
std::optional<AppearanceMode> appearanceModeFromString(std::string_view text) { return appearanceNames.parse(text); }
std::vector<AppearanceMode> allAppearanceModes() { return appearanceNames.all(); }

std::string title(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system: return L10n::tr("跟随系统");
    case AppearanceMode::light: return L10n::tr("浅色");
    case AppearanceMode::dark: return L10n::tr("深色");
    }
    return {};
}

std::string_view toString(ScriptPreference preference) { return scriptPreferenceNames.name(preference); }
std::optional<ScriptPreference> scriptPreferenceFromString(std::string_view text) {
    return scriptPreferenceNames.parse(text);
}
std::vector<ScriptPreference> allScriptPreferences() { return scriptPreferenceNames.all(); }

std::string title(ScriptPreference preference) {
    switch (preference) {
    case ScriptPreference::system: return L10n::tr("跟随系统");
    case ScriptPreference::simplified: return L10n::tr("简体");
    case ScriptPreference::traditional: return L10n::tr("繁體");
    }
    return {};
}

// An explicit choice returns before the languages are looked at. For system, the list "en-US",
// "zh-Hant-HK", "zh-CN" gives traditional: the first entry is skipped, the second decides and the
// third is not reached.
ChineseScript resolved(ScriptPreference preference, const std::vector<std::string>& preferredLanguages) {
    if (preference == ScriptPreference::simplified) return ChineseScript::simplified;
    if (preference == ScriptPreference::traditional) return ChineseScript::traditional;
    for (const auto& language : preferredLanguages) {
        // Tags are usually written in mixed case, as in zh-TW, while the marks below are lower
        // case.
        const std::string tag = asciiLowercased(language);
        if (!tag.starts_with("zh")) continue;
        for (std::string_view traditionalMark : {"hant", "-tw", "-hk", "-mo"})
            if (tag.find(traditionalMark) != std::string::npos) return ChineseScript::traditional;
        // A Chinese tag without a mark, such as plain zh, also ends the search, so a zh-TW further
        // down the list changes nothing.
        return ChineseScript::simplified;
    }
    // An empty list, or one without Chinese, ends here.
    return ChineseScript::simplified;
}

std::string_view toString(SoundTheme theme) { return soundThemeNames.name(theme); }
std::optional<SoundTheme> soundThemeFromString(std::string_view text) { return soundThemeNames.parse(text); }
std::vector<SoundTheme> allSoundThemes() { return soundThemeNames.all(); }

std::string title(SoundTheme theme) {
    switch (theme) {
    case SoundTheme::droplet: return L10n::tr("水滴");
    case SoundTheme::marimba: return L10n::tr("木琴");
    case SoundTheme::glass: return L10n::tr("玻璃");
    }
    return {};
}

} // namespace tarvish
