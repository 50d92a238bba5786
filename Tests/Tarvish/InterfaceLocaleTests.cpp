// The interface's locale follows the interface language, not the desktop's: a desktop that writes
// "1,3" (here a German locale compiled for the test with localedef) leaves the interface's numbers as
// the interface language writes them.
#include "Support/TemporaryFolder.h"
#include "Tarvish/Localization/QtTranslation.h"
#include "Tarvish/MainWindow/HistoryRowModel.h"
#include "Tarvish/Settings/OpenRouterModelPickerModel.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tarvish;

namespace {

// Checks the locale the interface picks for pairs of chosen language and desktop, then the numbers
// it writes in a process whose C locale uses a decimal comma. The second test depends on its
// order: build the locale, point the environment at it, create the application, which reads that
// environment, and only then install the translations. It ends by setting the C locale back to
// "C".
TEST(InterfaceLocale, FollowsTheInterfaceLanguageNotTheDesktop) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale hongKong(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong);
    const struct {
        InterfaceLanguage language;
        QLocale desktop;
        QString name;
    } cases[] = {
        {InterfaceLanguage::system, german, "en_US"},    {InterfaceLanguage::system, hongKong, "zh_HK"},
        {InterfaceLanguage::en, hongKong, "en_US"},       {InterfaceLanguage::zhHans, german, "zh_CN"},
        {InterfaceLanguage::zhHant, german, "zh_TW"},
    };
    for (const auto& c : cases) {
        const QLocale locale = interfaceLocale(c.language, c.desktop);
        EXPECT_EQ(locale.name(), c.name) << c.desktop.name().toStdString();
        EXPECT_EQ(locale.toString(1.5, 'f', 1), "1.5");
    }
}

TEST(InterfaceNumbers, ACommaDecimalDesktopLeavesTheInterfaceNumbersAlone) {
    tarvish::testing::TemporaryFolder folder;
    // The output name contains a slash, so localedef writes into the temporary folder and not into
    // the system's locale archive.
    const std::string compile = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(compile.c_str()), 0) << "localedef (package locales) builds the desktop's locale";
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_NUMERIC");
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1); // no language chosen: follow the desktop

    // QCoreApplication keeps a reference to argc and uses argv later, so both are locals that
    // outlive it.
    int argc = 1;
    char name[] = "InterfaceLocaleTests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv); // takes the desktop's locale, as the application does
    char desktopWrites[16];
    std::snprintf(desktopWrites, sizeof desktopWrites, "%.1f", 1.3);
    // Without this precondition the checks below could pass simply because the German locale never
    // took effect.
    ASSERT_STREQ(desktopWrites, "1,3") << "the desktop writes a decimal comma";

    installTranslations(application);
    // Only the texts go back to the source language; the default locale set by
    // installTranslations() stays, and is what the next lines check.
    L10n::setTranslator(nullptr); // the Chinese source texts, to compare with
    EXPECT_EQ(QLocale().name(), "en_US") << "a German desktop gets the English interface";
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1,234.5");

    HistoryItem item;
    item.latencySeconds = 1.26;
    item.appName = "Editor";
    // 1.26 rounds to one decimal, 1.3, with a point where printf would now write a comma.
    EXPECT_EQ(HistoryRowModel(item, true, {}, {}).detailLine(), "Editor · 1.3s");
    EXPECT_EQ(priceTag({"a/b", "B", 1e-7, 4e-7}).text, "≈ $0.26 / 千次");
    // Megabytes are decimal here: 1,234,567 / 1,000,000 gives 1.2.
    EXPECT_EQ(formatByteCount(1'234'567), "1.2 MB");
    EXPECT_EQ(L10n::decimal(0.25, 2), "0.25");
    EXPECT_EQ(L10n::integer(1'234'567), "1,234,567");
    // The sign is not counted as a digit when grouping: -1000 gets one separator, 999 below gets
    // none.
    EXPECT_EQ(L10n::integer(-1000), "-1,000");
    EXPECT_EQ(L10n::integer(999), "999");
    std::setlocale(LC_ALL, "C");
}

} // namespace
