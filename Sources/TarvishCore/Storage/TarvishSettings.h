#pragma once

#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Rewrite/RewriteModel.h"
#include "TarvishCore/Storage/HistoryRetention.h"
#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Storage/SettingsEnums.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

class UserDefaults;

// The user's choices, stored as one JSON document in the user defaults. A plain value.
struct TarvishSettings {
    HotkeyTrigger trigger = HotkeyTrigger::rightControl; // the Linux default: keyboards rarely deliver fn
    std::optional<Hotkey> customHotkey;                  // replaces `trigger` when present
    bool doubleTapHandsFree = true;
    bool tapToToggle = true;
    std::optional<std::string> microphoneUID; // absent: the default input; "tarvish.iphone": the paired phone
    ProviderKind provider = ProviderKind::offline;
    std::string proxyURL;
    RewriteModel model = RewriteModel::sonnet;
    LLMVendor llmVendor = LLMVendor::deepseek;
    std::string llmModel;   // empty: the vendor's default model
    std::string llmBaseURL; // empty: the vendor's preset address
    bool useSecondEngine = true;
    MemoryPolicy memoryPolicy = MemoryPolicy::automatic;
    AppearanceMode appearance = AppearanceMode::system;
    bool showInDock = false;
    bool muteWhileDictating = true;
    bool sendContext = true;
    ChineseScript script = ChineseScript::simplified;
    ScriptPreference scriptPreference = ScriptPreference::system;
    std::vector<std::string> dictionary;
    bool learnFromEdits = true;
    bool learnByReadingScreen = false;
    bool playSounds = true;
    SoundTheme soundTheme = SoundTheme::droplet;
    std::optional<std::int64_t> historyDays = 30; // absent: forever
    bool keepAudio = false;
    std::optional<std::int64_t> audioDays = 7;    // absent: forever
    std::optional<std::int64_t> audioCapMB = 500; // 1 MB = 1,000,000 bytes; absent: no cap
    bool hasOnboarded = false;
    std::vector<std::string> contextExcluded; // identifiers of applications whose context is never read
    bool onlyMyVoice = false;

    bool operator==(const TarvishSettings&) const = default;

    static constexpr const char* key = "corvane.settings.v1";
    static constexpr const char* phoneMicrophoneUID = "tarvish.iphone";

    // Never fails: a missing or damaged document gives the defaults, a bad value its field's default.
    static TarvishSettings load(const UserDefaults& defaults);
    // Gives why the record could not be saved, or nothing when it was.
    std::optional<std::string> save(UserDefaults& defaults) const;

    // The document form, also used inside backup archives.
    nlohmann::ordered_json toJSON() const;
    static TarvishSettings fromJSON(const nlohmann::json& document);

    Hotkey hotkey() const;
    std::string hotkeyLabel() const;
    HistoryRetention retention() const;
    std::string effectiveLLMModel() const;
    std::string effectiveLLMBaseURL() const;
    // The options of one dictation; corrections are added by the caller.
    EngineOptions engineOptions() const;
    EngineOptions engineOptions(const std::vector<std::string>& preferredLanguages) const;

    // Password managers and keychain tools whose context is never read or learned from.
    static const std::set<std::string>& neverReadContext();
    bool allowsContext(const std::optional<std::string>& bundleID) const;
    // Whether edits in the application may be learned: only with learning on and a service configured.
    bool learnsEdits(const std::optional<std::string>& bundleID) const;

private:
    // Neither a password manager nor excluded by the user; true without an application.
    bool readsApplication(const std::optional<std::string>& bundleID) const;
};

} // namespace tarvish
