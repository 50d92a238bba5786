/*
 * Pins down how a Hotkey, a key code paired with a bit set of modifier flags, is named, labelled,
 * validated, hashed and stored as JSON. The table tests come first, because labels and validity
 * build on the same key names and modifier codes. Most checks are rows of input and expected
 * result run through one loop, with the key code, hotkey or document streamed into the failure
 * message. Labels also depend on a process-wide translator, so the test that installs one uses a
 * fixture that removes it again.
 */
#include "TarvishCore/Storage/Hotkey.h"

#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <unordered_set>

namespace tarvish {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the same namespace as
// Hotkey; inside the unnamed namespace below it would not be found. The stream is switched back to
// decimal because the manipulator is sticky and would alter later numbers in the same message.
void PrintTo(const Hotkey& hotkey, std::ostream* out) {
    *out << "{keyCode " << hotkey.keyCode << ", modifiers 0x" << std::hex << hotkey.modifiers << std::dec << "}";
}

namespace {

using json = nlohmann::json;

constexpr std::uint64_t allFour = Hotkey::control | Hotkey::option | Hotkey::shift | Hotkey::command;
// Code 57 lies inside this run but is left out, so the sweep over key codes expects it not to
// count as a modifier key.
const std::set<std::uint16_t> modifierCodes = {54, 55, 56, 58, 59, 60, 61, 62, 63};

TEST(HotkeyTables, ModifierConstantsAreTheEventFlags) {
    EXPECT_EQ(Hotkey::shift, 0x20000u);
    EXPECT_EQ(Hotkey::control, 0x40000u);
    EXPECT_EQ(Hotkey::option, 0x80000u);
    EXPECT_EQ(Hotkey::command, 0x100000u);
    EXPECT_EQ(Hotkey::modifierMask, 0x1E0000u);
    EXPECT_EQ(Hotkey::fn, (Hotkey{63, 0}));
}

TEST(HotkeyTables, KeyNamesHoldEightyOneKeysAndNoModifier) {
    const auto& names = Hotkey::keyNames();
    EXPECT_EQ(names.size(), 81u);
    for (std::uint16_t code : modifierCodes) EXPECT_FALSE(names.contains(code)) << code;

    // A set drops repeats, so two codes with one name would make it smaller than the table.
    std::set<std::string> distinctNames;
    for (const auto& [code, name] : names) distinctNames.insert(name);
    EXPECT_EQ(distinctNames.size(), names.size()) << "two key codes share a name";
}

TEST(HotkeyTables, FunctionKeysAreNamedByTheirPosition) {
    ASSERT_EQ(Hotkey::functionKeys.size(), 20u);
    for (size_t index = 0; index < Hotkey::functionKeys.size(); ++index)
        EXPECT_EQ(Hotkey::keyNames().at(Hotkey::functionKeys[index]), "F" + std::to_string(index + 1));
    // The loop only ties the two tables to each other; these two lines fix the actual codes at
    // both ends.
    EXPECT_EQ(Hotkey::keyNames().at(122), "F1");
    EXPECT_EQ(Hotkey::keyNames().at(90), "F20");
}

TEST(HotkeyTables, KeyNamesOfEachGroup) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {49, "Space"}, {36, "Enter"}, {48, "Tab"}, {51, "Backspace"}, {53, "Esc"}, {117, "Delete"}, {123, "←"},
        {124, "→"}, {125, "↓"}, {126, "↑"}, {115, "Home"}, {119, "End"}, {116, "PgUp"}, {121, "PgDn"},
        {50, "`"}, {27, "-"}, {24, "="}, {33, "["}, {30, "]"}, {42, "\\"}, {41, ";"}, {39, "'"},
        {43, ","}, {47, "."}, {44, "/"},
        {0, "A"}, {11, "B"}, {8, "C"}, {34, "I"}, {31, "O"}, {12, "Q"}, {1, "S"}, {6, "Z"},
        {29, "0"}, {18, "1"}, {23, "5"}, {22, "6"}, {25, "9"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(Hotkey::keyNames().at(code), name) << code;
}

TEST(HotkeyTables, ModifierKeysAndTheirLabels) {
    const std::map<std::uint16_t, std::string> expected = {
        {63, "Fn"}, {54, "右 Super"}, {55, "左 Super"}, {61, "右 Alt"}, {58, "左 Alt"},
        {62, "右 Ctrl"}, {59, "左 Ctrl"}, {60, "右 Shift"}, {56, "左 Shift"},
    };
    // Comparing whole maps also fails on an extra entry, not just on a wrong label.
    EXPECT_EQ(Hotkey::modifierKeys(), expected);
}

TEST(Hotkey, ModifierOnlyExactlyForTheNineModifierKeys) {
    // The counter is wider than a key code on purpose: a 16-bit one would wrap from 65535 to 0 and
    // the loop would not end.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        Hotkey hotkey{static_cast<std::uint16_t>(code), Hotkey::command};
        EXPECT_EQ(hotkey.isModifierOnly(), modifierCodes.contains(code)) << code;
    }
}

struct LabelCase {
    Hotkey hotkey;
    std::string label;
};

TEST(Hotkey, Labels) {
    // Modifiers appear in the fixed order Ctrl, Alt, Shift, Super, whatever order the flags were
    // combined in. A modifier key shows only its own name and drops the flags, so 61 with command
    // is "右 Alt". A code without a name falls back to its number, as 200 does.
    const std::vector<LabelCase> cases = {
        {{49, Hotkey::control | Hotkey::option}, "Ctrl+Alt+Space"},
        {{0, allFour}, "Ctrl+Alt+Shift+Super+A"},
        {{0, Hotkey::command | Hotkey::shift}, "Shift+Super+A"},
        {{96, 0}, "F5"},
        {{90, Hotkey::option}, "Alt+F20"},
        {{36, Hotkey::control}, "Ctrl+Enter"},
        {{51, Hotkey::option}, "Alt+Backspace"},
        {{53, Hotkey::command}, "Super+Esc"},
        {{61, Hotkey::command}, "右 Alt"},
        {{62, 0}, "右 Ctrl"},
        {{63, allFour}, "Fn"},
        {{56, 0}, "左 Shift"},
        {{200, Hotkey::command}, "Super+键200"},
        {{65535, 0}, "键65535"},
        // Bits outside the four modifiers show nothing.
        {{49, 0x800000 | Hotkey::control}, "Ctrl+Space"},
    };
    for (const auto& [hotkey, label] : cases) EXPECT_EQ(hotkey.label(), label) << ::testing::PrintToString(hotkey);
}

struct ValidityCase {
    Hotkey hotkey;
    bool valid;
};

TEST(Hotkey, Validity) {
    // An ordinary key needs a modifier other than shift: key 0 fails bare or with shift, but
    // passes with command. Function keys and modifier keys are valid alone.
    const std::vector<ValidityCase> cases = {
        {{0, 0}, false},
        {{0, Hotkey::shift}, false},
        {{0, Hotkey::command}, true},
        {{0, Hotkey::control}, true},
        {{49, Hotkey::option | Hotkey::shift}, true},
        {{200, 0x800000}, false}, // a flag outside the mask is no modifier
        {{122, 0}, true},         // F1
        {{90, Hotkey::shift}, true},
        {{63, 0}, true},          // fn
        {{60, allFour}, true},
    };
    for (const auto& [hotkey, valid] : cases) EXPECT_EQ(hotkey.isValid(), valid) << ::testing::PrintToString(hotkey);
}

TEST(Hotkey, EqualityAndHashUseBothFields) {
    std::unordered_set<Hotkey> set = {{49, Hotkey::control}, {49, Hotkey::option}, {36, Hotkey::control}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(Hotkey{49, Hotkey::control}));
    EXPECT_FALSE(set.contains(Hotkey{49, 0}));
    // Only equal values are required to hash alike; differing hashes are not asserted, since
    // collisions are legal.
    EXPECT_EQ(std::hash<Hotkey>{}({49, Hotkey::control}), std::hash<Hotkey>{}({49, Hotkey::control}));
    EXPECT_NE((Hotkey{49, Hotkey::control}), (Hotkey{36, Hotkey::control}));
}

class HotkeyTranslation : public ::testing::Test {
protected:
    // Runs even after a failed check, so the translator cannot leak into tests that expect the
    // source labels.
    void TearDown() override { L10n::setTranslator(nullptr); }
};

TEST_F(HotkeyTranslation, ModifierLabelsAndUnnamedKeysAreTranslatedButFnIsNot) {
    // The bracketed fallback exposes unexpected lookups: if "Fn", "Ctrl" or "Space" went through
    // the translator, the label would contain "[Fn]" or the like. The number is filled in after
    // translation, so "键%lld" becomes "Key %lld" and then "Key 200".
    L10n::setTranslator([](const std::string& source) {
        if (source == "右 Alt") return std::string("Right Alt");
        if (source == "键%lld") return std::string("Key %lld");
        return "[" + source + "]";
    });
    EXPECT_EQ((Hotkey{61, 0}).label(), "Right Alt");
    EXPECT_EQ((Hotkey{200, Hotkey::command}).label(), "Super+Key 200");
    EXPECT_EQ(Hotkey::fn.label(), "Fn");
    EXPECT_EQ((Hotkey{49, Hotkey::control}).label(), "Ctrl+Space");
}

TEST(HotkeyJSON, WritesBothFields) {
    EXPECT_EQ((Hotkey{49, Hotkey::control}).toJSON().dump(), R"({"keyCode":49,"modifiers":262144})");
    // The largest value of both fields must survive the round trip; these modifiers exceed the
    // signed 64-bit range.
    Hotkey largest{65535, 0xFFFFFFFFFFFFFFFF};
    EXPECT_EQ(Hotkey::fromJSON(json::parse(largest.toJSON().dump())), largest);
}

TEST(HotkeyJSON, ReadsIntegersInRange) {
    EXPECT_EQ(Hotkey::fromJSON(json::parse(R"({"keyCode":49,"modifiers":262144})")), (Hotkey{49, Hotkey::control}));
    EXPECT_EQ(Hotkey::fromJSON(json::parse(R"({"modifiers":0,"keyCode":65535,"other":true})")), (Hotkey{65535, 0}));
    // Parsed non-negative numbers are stored as unsigned, but a C++ int literal is stored as
    // signed, so both kinds have to be accepted.
    EXPECT_EQ(Hotkey::fromJSON(json{{"keyCode", 3}, {"modifiers", 0}}), (Hotkey{3, 0})); // signed integers
}

TEST(HotkeyJSON, AnythingElseDoesNotRead) {
    // Near misses matter here: 49.0 is a floating-point value despite being whole, 65536 is one
    // past the key code range, and 18446744073709551616 is 2^64, one past the modifiers range.
    const std::vector<std::string> documents = {
        R"({"keyCode":49})",
        R"({"modifiers":262144})",
        R"({"keyCode":null,"modifiers":0})",
        R"({"keyCode":"49","modifiers":0})",
        R"({"keyCode":49,"modifiers":false})",
        R"({"keyCode":49.5,"modifiers":0})",
        R"({"keyCode":49.0,"modifiers":0})",
        R"({"keyCode":-1,"modifiers":0})",
        R"({"keyCode":65536,"modifiers":0})",
        R"({"keyCode":49,"modifiers":-1})",
        R"({"keyCode":49,"modifiers":18446744073709551616})",
        R"({"keyCode":[49],"modifiers":0})",
        R"([49,0])",
        R"(49)",
        R"(null)",
    };
    for (const auto& document : documents) {
        std::optional<Hotkey> read;
        EXPECT_NO_THROW(read = Hotkey::fromJSON(json::parse(document))) << document;
        EXPECT_EQ(read, std::nullopt) << document;
    }
}

} // namespace
} // namespace tarvish
