#include "TarvishCore/Support/Localization.h"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(Localization, FillsPlaceholdersInOrder) {
    EXPECT_EQ(L10n::fill("键%lld", {std::int64_t{200}}), "键200");
    EXPECT_EQ(L10n::fill("%@ 下载了 %lld%%", {std::string("模型"), std::int64_t{42}}), "模型 下载了 42%%");
    // Missing arguments leave the placeholder as it stands rather than reading past the list.
    EXPECT_EQ(L10n::fill("%@ and %@", {std::string("one")}), "one and %@");
    EXPECT_EQ(L10n::placeholders("%@ 下载了 %lld，%@"), (std::vector<std::string>{"%@", "%lld", "%@"}));
}

TEST(Localization, RoutesLookupsToTheInstalledTranslator) {
    EXPECT_EQ(L10n::tr("键%lld", std::int64_t{7}), "键7");
    L10n::setTranslator([](const std::string& source) { return source == "键%lld" ? "Key %lld" : ""; });
    EXPECT_EQ(L10n::tr("键%lld", std::int64_t{7}), "Key 7");
    EXPECT_EQ(L10n::tr("未翻译"), "未翻译"); // an empty translation falls back on the source
    L10n::setTranslator(nullptr);
    EXPECT_EQ(L10n::tr("键%lld", std::int64_t{7}), "键7");
}
