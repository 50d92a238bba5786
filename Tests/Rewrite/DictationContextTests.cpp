/*
 * Checks when a context counts as empty, how it goes to JSON and back, and the stored names of the
 * Chinese scripts. Absent and empty fields are alike to isEmpty but differ in JSON.
 */
#include "TarvishCore/Rewrite/ChineseScript.h"
#include "TarvishCore/Rewrite/DictationContext.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvish;

TEST(DictationContext, IsEmptyIgnoresTheBundleIdentifierAndEmptyFields) {
    DictationContext context;
    EXPECT_TRUE(context.isEmpty());
    context.bundleID = "org.example.App";
    context.appName = "";
    context.selectedText = "";
    EXPECT_TRUE(context.isEmpty());
    context.url = "x";
    EXPECT_FALSE(context.isEmpty());
}

TEST(DictationContext, JSONWritesOnlyPresentFieldsAndReadsNullAsAbsent) {
    DictationContext context;
    context.appName = "Mail";
    // An empty string is a present field: it is written, and reading it back must not turn it into
    // an absent one.
    context.textBefore = "";
    const nlohmann::json json = context;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"appName":"Mail","textBefore":""})"));
    EXPECT_EQ(json.get<DictationContext>(), context);

    // Null reads as absent and the unknown member is passed over.
    const auto read = nlohmann::json::parse(R"({"bundleID":"b","url":null,"windowTitle":"T","extra":1})")
                          .get<DictationContext>();
    DictationContext expected;
    expected.bundleID = "b";
    expected.windowTitle = "T";
    EXPECT_EQ(read, expected);
    // A field of the wrong type, or a value that is no object, throws instead of being dropped.
    EXPECT_THROW(nlohmann::json::parse(R"({"appName":5})").get<DictationContext>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse("[]").get<DictationContext>(), nlohmann::json::exception);
}

TEST(ChineseScript, StoredValues) {
    EXPECT_EQ(toString(ChineseScript::simplified), "simplified");
    EXPECT_EQ(toString(ChineseScript::traditional), "traditional");
    EXPECT_EQ(chineseScriptFromString("traditional"), ChineseScript::traditional);
    // Stored names match by exact case; others give no value, not a default script.
    EXPECT_EQ(chineseScriptFromString("Traditional"), std::nullopt);
}
