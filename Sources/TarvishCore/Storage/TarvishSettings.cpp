/*
 * Converts the settings to and from one JSON document, keeps that document in the user defaults,
 * and derives from the fields what is needed at run time: the hotkey in force, retention limits,
 * model and address, engine options, and which applications may be read. Reading starts from the
 * defaults, and FieldReader overwrites a field only when its stored value is usable. toJSON and
 * fromJSON have to use the same keys, since a setting missing from either one would not survive a
 * restart. Apart from one constant set, nothing is kept between calls.
 */
#include "TarvishCore/Storage/TarvishSettings.h"

#include "TarvishCore/Platform/PreferredLanguages.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvish {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t bytesPerMB = 1'000'000;
constexpr std::int64_t secondsPerDay = 86'400;
// Stored limits are multiplied later (days into seconds, megabytes into bytes); larger values could
// overflow, so they are refused like any other unusable value.
constexpr std::int64_t largestDays = std::numeric_limits<std::int64_t>::max() / secondsPerDay;
// Comes to 9,223,372,036,854; one more, times 1,000,000, would no longer fit in a signed 64-bit
// integer.
constexpr std::int64_t largestCapMB = std::numeric_limits<std::int64_t>::max() / bytesPerMB;

// Reads one key over its default: a missing, null or unusable value leaves the field untouched.
class FieldReader {
public:
    explicit FieldReader(const Json& document) : document_(document) {}

    const Json* present(const char* key) const {
        auto found = document_.find(key);
        return found == document_.end() || found->is_null() ? nullptr : &*found;
    }

    void boolean(const char* key, bool& field) const {
        if (const Json* value = present(key); value && value->is_boolean()) field = value->get<bool>();
    }

    void text(const char* key, std::string& field) const {
        if (const Json* value = present(key); value && value->is_string()) field = value->get<std::string>();
    }

    // All or nothing: items are gathered aside, so ["a", 3] leaves the field as it was instead of
    // half filled. An empty array is a valid value and clears the list.
    void texts(const char* key, std::vector<std::string>& field) const {
        const Json* value = present(key);
        if (!value || !value->is_array()) return;
        std::vector<std::string> items;
        for (const auto& item : *value) {
            if (!item.is_string()) return;
            items.push_back(item.get<std::string>());
        }
        field = std::move(items);
    }

    // The parser is a template parameter because each enumeration has its own function with its
    // own optional result. A name it does not know leaves the default in place.
    template <typename Enum, typename Parse>
    void enumeration(const char* key, Enum& field, Parse parse) const {
        const Json* value = present(key);
        if (!value || !value->is_string()) return;
        if (auto parsed = parse(value->get_ref<const std::string&>())) field = *parsed;
    }

    // A limit stored as a number, -1 (any negative number) meaning no limit.
    void limit(const char* key, std::optional<std::int64_t>& field, std::int64_t largest) const {
        const Json* value = present(key);
        if (!value) return;
        auto number = integer(*value);
        // A value that is too large is refused, not turned into "no limit". For historyDays, -1
        // gives no limit, 0 stays a limit of 0, and 30.5 or a missing key keeps the default of 30.
        if (!number || *number > largest) return;
        field = *number < 0 ? std::nullopt : std::optional<std::int64_t>(*number);
    }

private:
    static std::optional<std::int64_t> integer(const Json& value) {
        // The JSON library calls unsigned numbers integers too, so they are excluded here and
        // checked for range below. Read directly as signed, a huge one could turn negative, and
        // limit would take it for "no limit".
        if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        if (value.is_number_float()) {
            double number = value.get<double>();
            // Whole values such as 7.0 are accepted. The bound lies just under 2^63, about
            // 9.22e18, beyond which the cast would be undefined.
            if (std::trunc(number) != number || std::fabs(number) >= 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }

    // Only a reference, so the document must outlive the reader; in fromJSON the reader is a local
    // and the document an argument.
    const Json& document_;
};

// Text of nothing but blanks counts as empty. Otherwise the trimmed form is returned, so a line
// break pasted after an address does no harm.
std::string orDefault(const std::string& text, const std::string& fallback) {
    std::string value(UnicodeText::trimmingWhitespaceAndNewlines(text));
    return value.empty() ? fallback : value;
}

} // namespace

TarvishSettings TarvishSettings::fromJSON(const Json& document) {
    TarvishSettings settings;
    // load parses without exceptions, so damaged text arrives as a discarded value, which is not
    // an object and gives plain defaults.
    if (!document.is_object()) return settings;
    const FieldReader read(document);
    read.enumeration("trigger", settings.trigger, hotkeyTriggerFromString);
    if (const Json* value = read.present("customHotkey")) settings.customHotkey = Hotkey::fromJSON(*value);
    read.boolean("doubleTapHandsFree", settings.doubleTapHandsFree);
    read.boolean("tapToToggle", settings.tapToToggle);
    if (const Json* value = read.present("microphoneUID"); value && value->is_string())
        settings.microphoneUID = value->get<std::string>();
    read.enumeration("provider", settings.provider, providerKindFromString);
    read.text("proxyURL", settings.proxyURL);
    read.enumeration("model", settings.model, rewriteModelFromString);
    read.enumeration("llmVendor", settings.llmVendor, llmVendorFromString);
    read.text("llmModel", settings.llmModel);
    read.text("llmBaseURL", settings.llmBaseURL);
    read.boolean("useSecondEngine", settings.useSecondEngine);
    read.enumeration("memoryPolicy", settings.memoryPolicy, memoryPolicyFromString);
    read.enumeration("appearance", settings.appearance, appearanceModeFromString);
    read.boolean("showInDock", settings.showInDock);
    read.boolean("muteWhileDictating", settings.muteWhileDictating);
    read.boolean("sendContext", settings.sendContext);
    read.enumeration("script", settings.script, chineseScriptFromString);
    read.enumeration("scriptPreference", settings.scriptPreference, scriptPreferenceFromString);
    read.texts("dictionary", settings.dictionary);
    read.boolean("learnFromEdits", settings.learnFromEdits);
    read.boolean("learnByReadingScreen", settings.learnByReadingScreen);
    read.boolean("playSounds", settings.playSounds);
    read.enumeration("soundTheme", settings.soundTheme, soundThemeFromString);
    read.limit("historyDays", settings.historyDays, largestDays);
    read.boolean("keepAudio", settings.keepAudio);
    read.limit("audioDays", settings.audioDays, largestDays);
    read.limit("audioCapMB", settings.audioCapMB, largestCapMB);
    read.boolean("hasOnboarded", settings.hasOnboarded);
    read.texts("contextExcluded", settings.contextExcluded);
    read.boolean("onlyMyVoice", settings.onlyMyVoice);
    return settings;
}

// Every field is written, even one still at its default, except the two optional ones left out
// when absent. Once saved, a user therefore keeps the old value if a default in the code changes
// later.
nlohmann::ordered_json TarvishSettings::toJSON() const {
    nlohmann::ordered_json document;
    document["trigger"] = toString(trigger);
    if (customHotkey) document["customHotkey"] = customHotkey->toJSON();
    document["doubleTapHandsFree"] = doubleTapHandsFree;
    document["tapToToggle"] = tapToToggle;
    if (microphoneUID) document["microphoneUID"] = *microphoneUID;
    document["provider"] = toString(provider);
    document["proxyURL"] = proxyURL;
    document["model"] = toString(model);
    document["llmVendor"] = toString(llmVendor);
    document["llmModel"] = llmModel;
    document["llmBaseURL"] = llmBaseURL;
    document["useSecondEngine"] = useSecondEngine;
    document["memoryPolicy"] = toString(memoryPolicy);
    document["appearance"] = toString(appearance);
    document["showInDock"] = showInDock;
    document["muteWhileDictating"] = muteWhileDictating;
    document["sendContext"] = sendContext;
    document["script"] = toString(script);
    document["scriptPreference"] = toString(scriptPreference);
    document["dictionary"] = dictionary;
    document["learnFromEdits"] = learnFromEdits;
    document["learnByReadingScreen"] = learnByReadingScreen;
    document["playSounds"] = playSounds;
    document["soundTheme"] = toString(soundTheme);
    // No limit has to be written out as -1. Were the key omitted, fromJSON would restore the
    // default, and history meant to stay forever would get a 30-day limit.
    document["historyDays"] = historyDays.value_or(-1);
    document["keepAudio"] = keepAudio;
    document["audioDays"] = audioDays.value_or(-1);
    document["audioCapMB"] = audioCapMB.value_or(-1);
    document["hasOnboarded"] = hasOnboarded;
    document["contextExcluded"] = contextExcluded;
    document["onlyMyVoice"] = onlyMyVoice;
    return document;
}

TarvishSettings TarvishSettings::load(const UserDefaults& defaults) {
    auto blob = defaults.data(key);
    if (!blob) return {};
    // A damaged document loses every setting at once, never a part of them.
    return fromJSON(Json::parse(*blob, nullptr, false));
}

std::optional<std::string> TarvishSettings::save(UserDefaults& defaults) const {
    std::string blob;
    try {
        // Texts that are not valid UTF-8 cannot be encoded; then the previous document stays.
        blob = toJSON().dump();
    } catch (const Json::exception& error) {
        return error.what();
    }
    defaults.setData(key, blob);
    return defaults.saveFailure();
}

// The namespace is needed: inside the class, a plain hotkey would find this method and not the
// free function that maps a trigger.
Hotkey TarvishSettings::hotkey() const { return customHotkey ? *customHotkey : tarvish::hotkey(trigger); }

std::string TarvishSettings::hotkeyLabel() const { return hotkey().label(); }

HistoryRetention TarvishSettings::retention() const {
    // Stays empty without a cap, which keeps "no cap" apart from a cap of 0 bytes. The default of
    // 500 becomes 500,000,000. Both day counts are handed on as they are.
    std::optional<std::int64_t> audioMaxBytes;
    // Values set in code are clamped the same way stored ones are refused.
    if (audioCapMB) audioMaxBytes = std::min(*audioCapMB, largestCapMB) * bytesPerMB;
    return {historyDays, audioDays, audioMaxBytes};
}

// With the field blank, the model follows the vendor when that is switched; a model the user typed
// stays, whatever the vendor. The address below behaves the same way.
std::string TarvishSettings::effectiveLLMModel() const { return orDefault(llmModel, preset(llmVendor).defaultModel()); }

std::string TarvishSettings::effectiveLLMBaseURL() const { return orDefault(llmBaseURL, preset(llmVendor).baseURL); }

// Supplies the system's languages; the other overload takes them as an argument, so its result
// depends on nothing outside the settings and that list.
EngineOptions TarvishSettings::engineOptions() const { return engineOptions(preferredLanguages()); }

EngineOptions TarvishSettings::engineOptions(const std::vector<std::string>& preferredLanguages) const {
    EngineOptions options;
    // The output script is worked out from scriptPreference on each call, so a changed language
    // list takes effect without saving the settings. The script field plays no part here.
    options.script = resolved(scriptPreference, preferredLanguages);
    options.dictionary = dictionary;
    options.useSecondEngine = useSecondEngine;
    options.rewriteEnabled = provider != ProviderKind::offline;
    return options;
}

// readsApplication looks for an exact, case-sensitive match, hence the two spellings of some
// names. The set is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::set<std::string>& TarvishSettings::neverReadContext() {
    static const std::set<std::string> identifiers = {
        "com.1password.1password",
        "com.agilebits.onepassword7",
        "com.bitwarden.desktop",
        "com.apple.keychainaccess",
        "com.apple.Passwords",
        "com.lastpass.LastPass",
        "com.dashlane.dashlanephonefinal",
        // The same kind of application on the Linux desktop, by desktop identifier and by window class.
        "1password",
        "1Password",
        "bitwarden",
        "Bitwarden",
        "org.keepassxc.KeePassXC",
        "KeePassXC",
        "org.gnome.seahorse.Application",
        "Seahorse",
        "org.kde.kwalletmanager5",
        "kwalletmanager5",
    };
    return identifiers;
}

// sendContext governs this answer alone; turning it off does not stop learning from edits, which
// has its own switch.
bool TarvishSettings::allowsContext(const std::optional<std::string>& bundleID) const {
    return sendContext && readsApplication(bundleID);
}

// A configured service means any provider other than offline here; whether a key is stored is not
// looked at.
bool TarvishSettings::learnsEdits(const std::optional<std::string>& bundleID) const {
    return learnFromEdits && provider != ProviderKind::offline && readsApplication(bundleID);
}

bool TarvishSettings::readsApplication(const std::optional<std::string>& bundleID) const {
    if (!bundleID) return true;
    // The built-in set is consulted whatever the user's list says, so contextExcluded can add
    // applications but cannot release one of these.
    if (neverReadContext().contains(*bundleID)) return false;
    return std::find(contextExcluded.begin(), contextExcluded.end(), *bundleID) == contextExcluded.end();
}

} // namespace tarvish
