/*
 * Checks how the settings record is stored as one JSON document in the user defaults and read
 * back, and what the rest of the program derives from it. Loading starts from the defaults and
 * takes over each key whose value is usable, so a damaged document or a single bad value does not
 * fail the load. The later tests cover values computed from the record: retention limits, Chinese
 * script, context permission, model and address, and engine options. The tests use in-memory
 * defaults of their own and share no state.
 */
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Storage/TarvishSettings.h"

#include <gtest/gtest.h>

using namespace tarvish;
using nlohmann::json;

namespace {

// Stores the text with setData, as a data blob, because that is the kind of value load() accepts.
TarvishSettings loadDocument(const std::string& text) {
    InMemoryUserDefaults defaults;
    defaults.setData(TarvishSettings::key, text);
    return TarvishSettings::load(defaults);
}

// A record in which every field differs from its default.
TarvishSettings everythingChanged() {
    TarvishSettings s;
    s.trigger = HotkeyTrigger::rightOption;
    // Modifiers are bit flags joined with "or"; the key code stands apart from them.
    s.customHotkey = Hotkey{49, Hotkey::control | Hotkey::option};
    s.doubleTapHandsFree = false;
    s.tapToToggle = false;
    s.microphoneUID = "alsa_input.usb-mic";
    s.provider = ProviderKind::openAICompatible;
    s.proxyURL = "https://relay.example/v1/";
    s.model = RewriteModel::haiku;
    s.llmVendor = LLMVendor::qwen;
    s.llmModel = "qwen3.7-plus";
    s.llmBaseURL = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1";
    s.useSecondEngine = false;
    s.memoryPolicy = MemoryPolicy::saver;
    s.appearance = AppearanceMode::dark;
    s.showInDock = true;
    s.muteWhileDictating = false;
    s.sendContext = false;
    s.script = ChineseScript::traditional;
    s.scriptPreference = ScriptPreference::traditional;
    s.dictionary = {"Corvane", "张三", "/usr/bin"};
    s.learnFromEdits = false;
    s.learnByReadingScreen = true;
    s.playSounds = false;
    s.soundTheme = SoundTheme::glass;
    // No limit at all, which differs from the default of 30 and has to survive the trip through
    // JSON.
    s.historyDays = std::nullopt;
    s.keepAudio = true;
    // Zero is a limit of its own and must not come back as the default or as "no limit".
    s.audioDays = 0;
    s.audioCapMB = std::nullopt;
    s.hasOnboarded = true;
    s.contextExcluded = {"org.gnome.Terminal"};
    s.onlyMyVoice = true;
    return s;
}

} // namespace

TEST(Settings, DefaultRecordMatchesTheDocumentedDefaults) {
    TarvishSettings s;
    EXPECT_EQ(s.trigger, HotkeyTrigger::rightControl);
    // Without a custom hotkey the trigger decides: right control gives key code 62 and no
    // modifiers.
    EXPECT_EQ(s.hotkey(), (Hotkey{62, 0}));
    EXPECT_EQ(s.provider, ProviderKind::offline);
    EXPECT_EQ(s.llmVendor, LLMVendor::deepseek);
    EXPECT_EQ(s.historyDays, 30);
    EXPECT_EQ(s.audioDays, 7);
    EXPECT_EQ(s.audioCapMB, 500);
    EXPECT_FALSE(s.customHotkey);
    EXPECT_FALSE(s.microphoneUID);
}

// A field forgotten in saving or loading would come back with its default and break the equality,
// provided that everythingChanged() gives it another value. A new field therefore belongs in that
// helper too.
TEST(Settings, EveryFieldRoundTripsThroughTheStore) {
    InMemoryUserDefaults defaults;
    const TarvishSettings original = everythingChanged();
    original.save(defaults);
    EXPECT_EQ(TarvishSettings::load(defaults), original);
    // Each field is really stored: changing any one of them breaks equality with the default record.
    EXPECT_NE(TarvishSettings::load(defaults), TarvishSettings{});
}

TEST(Settings, SavedDefaultRecordHasTwentyNineKeysInDeclarationOrder) {
    InMemoryUserDefaults defaults;
    TarvishSettings{}.save(defaults);
    const json document = json::parse(*defaults.data(TarvishSettings::key));
    // The record has 31 fields. The two unset optionals, customHotkey and microphoneUID, are left
    // out instead of being written as null, which leaves 29.
    ASSERT_EQ(document.size(), 29u);
    EXPECT_FALSE(document.contains("customHotkey"));
    EXPECT_FALSE(document.contains("microphoneUID"));
    EXPECT_EQ(document["historyDays"], 30);
    EXPECT_EQ(document["audioDays"], 7);
    EXPECT_EQ(document["audioCapMB"], 500);
    // The order is checked on the raw text, because nlohmann's json sorts the keys of a parsed
    // object. A result of 0 from rfind with position 0 means that the text starts with the given
    // prefix.
    const std::string text = *defaults.data(TarvishSettings::key);
    EXPECT_EQ(text.rfind("{\"trigger\":\"rightControl\",\"doubleTapHandsFree\":true", 0), 0u) << text;
}

// A key that is not there means "use the default", so "no limit" needs a stored value of its own,
// and that is -1.
TEST(Settings, AbsentLimitsAreWrittenAsMinusOneAndReadBackAsAbsent) {
    InMemoryUserDefaults defaults;
    TarvishSettings s;
    s.historyDays = s.audioDays = s.audioCapMB = std::nullopt;
    s.save(defaults);
    const json document = json::parse(*defaults.data(TarvishSettings::key));
    EXPECT_EQ(document["historyDays"], -1);
    EXPECT_EQ(document["audioDays"], -1);
    EXPECT_EQ(document["audioCapMB"], -1);
    const auto loaded = TarvishSettings::load(defaults);
    EXPECT_FALSE(loaded.historyDays);
    EXPECT_FALSE(loaded.audioDays);
    EXPECT_FALSE(loaded.audioCapMB);
}

TEST(Settings, DamagedOrMissingDocumentsLoadAsDefaults) {
    // Valid JSON that is not an object is treated like text that does not parse: the whole record
    // falls back to its defaults.
    for (const char* text : {"[1,2,3]", "not json", "", "\"text\"", "{\"trigger\":"})
        EXPECT_EQ(loadDocument(text), TarvishSettings{}) << text;

    InMemoryUserDefaults empty;
    EXPECT_EQ(TarvishSettings::load(empty), TarvishSettings{});
    // A value that is not a data blob counts as no document.
    InMemoryUserDefaults wrongKind;
    // The content would be a good document, but it is set as a JSON object instead of data, so the
    // trigger in it is ignored.
    wrongKind.set(TarvishSettings::key, json::parse(R"({"trigger":"rightCommand"})"));
    EXPECT_EQ(TarvishSettings::load(wrongKind), TarvishSettings{});
}

// Documents written before a key existed must still load: the key present is used and the rest
// keep their defaults.
TEST(Settings, OlderDocumentKeepsDefaultsForWhatItLacks) {
    const auto s = loadDocument(R"({"trigger":"rightCommand"})");
    TarvishSettings expected;
    expected.trigger = HotkeyTrigger::rightCommand;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.hotkey(), (Hotkey{54, 0}));
}

// Each key is judged by itself, so one bad value costs just that setting. Unknown names, wrong
// types, null and unknown keys are all mixed into one document to show that they do not disturb
// the good keys.
TEST(Settings, BadValuesFallBackKeyByKey) {
    const auto s = loadDocument(R"({
        "trigger":"leftShift", "playSounds":"yes", "provider":"proxy", "dictionary":["a",1],
        "contextExcluded":["x.y"], "customHotkey":{"keyCode":49}, "microphoneUID":7,
        "historyDays":"30", "audioDays":2.5, "soundTheme":"marimba", "unknownKey":true,
        "memoryPolicy":null, "model":"claude-haiku-5-5", "llmVendor":"zhipu"})");
    EXPECT_EQ(s.trigger, HotkeyTrigger::rightControl);
    EXPECT_TRUE(s.playSounds);
    // One element of the wrong type rejects the whole list; the valid "a" is not kept.
    EXPECT_TRUE(s.dictionary.empty());
    // The stored hotkey has a key code but no modifiers, and an incomplete hotkey is dropped.
    EXPECT_FALSE(s.customHotkey);
    EXPECT_FALSE(s.microphoneUID);
    // A number written as text is not converted, and the fraction 2.5 for audioDays is not
    // rounded; both fall back.
    EXPECT_EQ(s.historyDays, 30);
    EXPECT_EQ(s.audioDays, 7);
    EXPECT_EQ(s.memoryPolicy, MemoryPolicy::automatic);
    // The usable keys beside the bad ones are still read.
    EXPECT_EQ(s.provider, ProviderKind::proxy);
    EXPECT_EQ(s.contextExcluded, std::vector<std::string>{"x.y"});
    EXPECT_EQ(s.soundTheme, SoundTheme::marimba);
    EXPECT_EQ(s.model, RewriteModel::haiku);
    EXPECT_EQ(s.llmVendor, LLMVendor::zhipu);
}

TEST(Settings, LimitsFollowTheirStoredNumbers) {
    struct Case {
        const char* document;
        // The expected values after loading; std::nullopt stands for "no limit", not for "not
        // checked".
        std::optional<std::int64_t> historyDays, audioDays, audioCapMB;
    };
    // Any negative number here means no limit, null means the default, and 14.0 is accepted as a
    // whole number. The largest values accepted are those whose product still fits 64 signed bits:
    // 9223372036854 MB times 1,000,000 fits and one more does not; 106751991167300 days times
    // 86,400 seconds fits and one more does not. The last row is the largest unsigned 64-bit
    // number, which does not fit the signed type.
    const Case cases[] = {
        {R"({"historyDays":-1,"audioDays":0})", std::nullopt, 0, 500},
        {R"({"historyDays":null})", 30, 7, 500},
        {R"({"historyDays":-7,"audioCapMB":-1})", std::nullopt, 7, std::nullopt},
        {R"({"audioDays":14.0,"audioCapMB":0})", 30, 14, 0},
        // Numbers that would overflow once turned into seconds or bytes are refused.
        {R"({"audioCapMB":9223372036854775807,"historyDays":9223372036854775807})", 30, 7, 500},
        {R"({"audioCapMB":9223372036854,"audioDays":106751991167300})", 30, 106751991167300, 9223372036854},
        {R"({"audioCapMB":9223372036855,"audioDays":106751991167301})", 30, 7, 500},
        {R"({"audioCapMB":18446744073709551615})", 30, 7, 500},
    };
    for (const auto& c : cases) {
        const auto s = loadDocument(c.document);
        EXPECT_EQ(s.historyDays, c.historyDays) << c.document;
        EXPECT_EQ(s.audioDays, c.audioDays) << c.document;
        EXPECT_EQ(s.audioCapMB, c.audioCapMB) << c.document;
    }
}

TEST(Settings, RetentionTurnsMegabytesIntoBytes) {
    TarvishSettings s;
    // A megabyte is 1,000,000 bytes here, not 1,048,576, so 500 becomes 500,000,000.
    EXPECT_EQ(s.retention(), (HistoryRetention{30, 7, 500'000'000}));
    s.audioCapMB = std::nullopt;
    s.historyDays = std::nullopt;
    EXPECT_EQ(s.retention(), (HistoryRetention{std::nullopt, 7, std::nullopt}));
    // A cap set in code does not pass the range check made on loading. Multiplying this one by a
    // million would overflow, so the result must still be positive and not wrap round to a
    // negative limit.
    s.audioCapMB = std::numeric_limits<std::int64_t>::max();
    EXPECT_GT(*s.retention().audioMaxBytes, 0);
}

TEST(Settings, ScriptPreferenceFollowsTheFirstChineseLanguage) {
    using Languages = std::vector<std::string>;
    struct Case {
        Languages languages;
        ChineseScript expected;
    };
    // The first Chinese entry decides and other languages are skipped, so en-US before zh-Hant-TW
    // gives traditional. Hant, HK and MO mean traditional, letter case does not matter, and a list
    // without Chinese gives simplified.
    const Case cases[] = {
        {{"en-US", "zh-Hant-TW"}, ChineseScript::traditional},
        {{"zh-Hans-CN", "zh-Hant-TW"}, ChineseScript::simplified},
        {{"en-GB"}, ChineseScript::simplified},
        {{"zh-HK"}, ChineseScript::traditional},
        {{"ZH-MO"}, ChineseScript::traditional},
        {{}, ChineseScript::simplified},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(ScriptPreference::system, c.languages), c.expected);
    // An explicit choice wins over the languages, even where they say the opposite.
    EXPECT_EQ(resolved(ScriptPreference::simplified, {"zh-TW"}), ChineseScript::simplified);
    EXPECT_EQ(resolved(ScriptPreference::traditional, {"zh-CN"}), ChineseScript::traditional);
}

// An app is refused if the user listed it or if it is one of the password managers refused without
// being listed. An unknown app, std::nullopt, is allowed.
TEST(Settings, ContextPermission) {
    TarvishSettings s;
    s.contextExcluded = {"org.gnome.Terminal"};
    EXPECT_TRUE(s.allowsContext(std::nullopt));
    EXPECT_FALSE(s.allowsContext("com.bitwarden.desktop"));
    EXPECT_FALSE(s.allowsContext("org.keepassxc.KeePassXC"));
    EXPECT_FALSE(s.allowsContext("org.gnome.Terminal"));
    EXPECT_TRUE(s.allowsContext("org.gnome.terminal")); // exact comparison
    EXPECT_TRUE(s.allowsContext("org.gnome.TextEditor"));
    // The general switch comes first: once it is off, even an unknown or otherwise allowed app is
    // refused.
    s.sendContext = false;
    for (const auto& id : std::vector<std::optional<std::string>>{std::nullopt, "org.gnome.TextEditor"})
        EXPECT_FALSE(s.allowsContext(id));
}

TEST(Settings, EffectiveModelAndAddressFallBackOnThePreset) {
    TarvishSettings s;
    s.llmVendor = LLMVendor::zhipu;
    // White space alone counts as not filled in, so the vendor's preset applies.
    s.llmModel = "  \n";
    EXPECT_EQ(s.effectiveLLMModel(), "glm-4.5-airx");
    EXPECT_EQ(s.effectiveLLMBaseURL(), "https://open.bigmodel.cn/api/paas/v4");
    // Text that is filled in wins over the preset, after trimming at both ends.
    s.llmModel = "  glm-4.5-flash ";
    s.llmBaseURL = "\thttps://api.z.ai/api/paas/v4 ";
    EXPECT_EQ(s.effectiveLLMModel(), "glm-4.5-flash");
    EXPECT_EQ(s.effectiveLLMBaseURL(), "https://api.z.ai/api/paas/v4");
    s.llmVendor = LLMVendor::custom;
    // Both fields must be cleared, or the values entered above would be used. A custom vendor has
    // no preset to fall back on, so empty text comes back.
    s.llmModel.clear();
    s.llmBaseURL.clear();
    EXPECT_EQ(s.effectiveLLMModel(), "");
    EXPECT_EQ(s.effectiveLLMBaseURL(), "");
}

TEST(Settings, EngineOptions) {
    TarvishSettings s;
    s.dictionary = {"Corvane"};
    s.useSecondEngine = false;
    // The language list is passed in by the caller, which lets the test choose the script without
    // touching the system's languages.
    auto options = s.engineOptions({"zh-TW"});
    EXPECT_EQ(options.script, ChineseScript::traditional);
    EXPECT_EQ(options.dictionary, s.dictionary);
    EXPECT_FALSE(options.useSecondEngine);
    // The default provider is offline, so no rewriting takes place.
    EXPECT_FALSE(options.rewriteEnabled);
    EXPECT_FALSE(options.command);
    EXPECT_FALSE(options.corrections);
    // Choosing one of these providers is enough to turn rewriting on; the test sets no key for
    // them.
    for (auto provider : {ProviderKind::anthropicKey, ProviderKind::proxy, ProviderKind::openAICompatible}) {
        s.provider = provider;
        EXPECT_TRUE(s.engineOptions({}).rewriteEnabled);
    }
}

TEST(Settings, EnumerationsListTheirCasesInOrderAndRefuseUnknownNames) {
    // CTAD gives the vector its element type, and the outer parentheses protect the commas from
    // the macro.
    EXPECT_EQ(allHotkeyTriggers(), (std::vector{HotkeyTrigger::fn, HotkeyTrigger::rightOption,
                                                HotkeyTrigger::rightCommand, HotkeyTrigger::rightControl}));
    EXPECT_EQ(allProviderKinds().back(), ProviderKind::offline);
    EXPECT_EQ(toString(ProviderKind::openAICompatible), "openAICompatible");
    EXPECT_FALSE(hotkeyTriggerFromString("leftShift"));
    // Names are matched with their letter case, so "Automatic" is not the stored name of the
    // automatic policy.
    EXPECT_FALSE(memoryPolicyFromString("Automatic"));
    EXPECT_EQ(idleSeconds(MemoryPolicy::automatic), 180.0);
    EXPECT_EQ(idleSeconds(MemoryPolicy::saver), 60.0);
    // The resident policy has no idle time at all, which callers must tell apart from a time of
    // zero.
    EXPECT_FALSE(idleSeconds(MemoryPolicy::resident));
    EXPECT_EQ(hotkey(HotkeyTrigger::fn), (Hotkey{63, 0}));
    EXPECT_EQ(hotkey(HotkeyTrigger::rightOption), (Hotkey{61, 0}));
    EXPECT_EQ(title(SoundTheme::marimba), "木琴");
}
