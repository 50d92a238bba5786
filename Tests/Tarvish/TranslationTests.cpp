#include "Tarvish/QtTranslation.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarvish;

namespace {

struct Message {
    std::string source, translation;
};

std::vector<Message> catalogueMessages() {
    QFile file(QString::fromUtf8(std::getenv("CORVANE_SOURCE_DIR")) + "/Resources/translations/corvane_en.ts");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"source") current.source = xml.readElementText().toStdString();
        if (xml.name() == u"translation") {
            current.translation = xml.readElementText().toStdString();
            messages.push_back(current);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

} // namespace

TEST(Translations, EveryTranslationKeepsThePlaceholdersOfItsSource) {
    const auto messages = catalogueMessages();
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_FALSE(message.translation.empty()) << message.source;
        EXPECT_EQ(L10n::placeholders(message.translation), L10n::placeholders(message.source)) << message.source;
    }
}

TEST(Translations, TheEnglishCatalogueServesTheCoreLookups) {
    ::setenv("LANG", "en_US.UTF-8", 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int argc = 1;
    char name[] = "TranslationTests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    installTranslations(application);
    for (const auto& message : catalogueMessages()) EXPECT_EQ(L10n::tr(message.source), message.translation);
    L10n::setTranslator(nullptr);
}
