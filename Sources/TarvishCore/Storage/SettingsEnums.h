#pragma once

#include "TarvishCore/Rewrite/ChineseScript.h"
#include "TarvishCore/Storage/Hotkey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// The small enumerations that exist only as settings values. Each is stored as its case name.

// The built-in dictation keys: one modifier key pressed alone.
enum class HotkeyTrigger { fn, rightOption, rightCommand, rightControl };
std::string_view toString(HotkeyTrigger trigger);
std::optional<HotkeyTrigger> hotkeyTriggerFromString(std::string_view text);
std::vector<HotkeyTrigger> allHotkeyTriggers();
std::string title(HotkeyTrigger trigger);
Hotkey hotkey(HotkeyTrigger trigger);

// Which language-model clean-up service is used.
enum class ProviderKind { anthropicKey, proxy, openAICompatible, offline };
std::string_view toString(ProviderKind kind);
std::optional<ProviderKind> providerKindFromString(std::string_view text);
std::vector<ProviderKind> allProviderKinds();

// When the engine helper is stopped to free its memory.
enum class MemoryPolicy { automatic, resident, saver };
std::string_view toString(MemoryPolicy policy);
std::optional<MemoryPolicy> memoryPolicyFromString(std::string_view text);
std::vector<MemoryPolicy> allMemoryPolicies();
std::string title(MemoryPolicy policy);
// Seconds of disuse after which the helper is stopped; nothing when it stays resident.
std::optional<double> idleSeconds(MemoryPolicy policy);

enum class AppearanceMode { system, light, dark };
std::string_view toString(AppearanceMode mode);
std::optional<AppearanceMode> appearanceModeFromString(std::string_view text);
std::vector<AppearanceMode> allAppearanceModes();
std::string title(AppearanceMode mode);

// The Chinese output script the user asked for; `system` follows the preferred languages.
enum class ScriptPreference { system, simplified, traditional };
std::string_view toString(ScriptPreference preference);
std::optional<ScriptPreference> scriptPreferenceFromString(std::string_view text);
std::vector<ScriptPreference> allScriptPreferences();
std::string title(ScriptPreference preference);
// Only the first Chinese entry of the preferred languages decides.
ChineseScript resolved(ScriptPreference preference, const std::vector<std::string>& preferredLanguages);

enum class SoundTheme { droplet, marimba, glass };
std::string_view toString(SoundTheme theme);
std::optional<SoundTheme> soundThemeFromString(std::string_view text);
std::vector<SoundTheme> allSoundThemes();
std::string title(SoundTheme theme);

} // namespace tarvish
