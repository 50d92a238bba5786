#include "Support/TemporaryFolder.h"
#include "Tarvish/Localization/QtTranslation.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarvish;

namespace {

struct Message {
    std::string context, source, translation;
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
        if (xml.name() == u"name") current.context = xml.readElementText().toStdString();
        if (xml.name() == u"source") current.source = xml.readElementText().toStdString();
        if (xml.name() == u"translation") {
            current.translation = xml.readElementText().toStdString();
            messages.push_back(current);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

// The application's start in `language` ("en", "zh-Hans", "zh-Hant"), with its translations installed.
class InterfaceLanguageStart {
public:
    explicit InterfaceLanguageStart(const std::string& language) {
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        UserDefaults::standard().set("AppleLanguages", nlohmann::json::array({language}));
        installTranslations(application);
    }
    ~InterfaceLanguageStart() {
        L10n::setTranslator(nullptr);
        UserDefaults::standard().remove("AppleLanguages");
    }

private:
    tarvish::testing::TemporaryFolder folder;
    int argc = 1;
    char name[17] = "TranslationTests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

} // namespace

TEST(Translations, EveryTranslationKeepsThePlaceholdersOfItsSource) {
    const auto messages = catalogueMessages();
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_FALSE(message.translation.empty()) << message.source;
        EXPECT_EQ(L10n::placeholders(message.translation), L10n::placeholders(message.source)) << message.source;
    }
}

// The service's work is a cleanup in every English text, as its page's title says: "clean up" is
// only ever what someone does.
TEST(Translations, TheEnglishInterfaceSpellsCleanupOneWay) {
    for (const auto& message : catalogueMessages()) {
        const QString translation = QString::fromStdString(message.translation);
        EXPECT_FALSE(translation.contains("clean-up", Qt::CaseInsensitive)) << message.translation;
    }
}

TEST(Translations, TheEnglishCatalogueServesTheCoreLookupsInEachUse) {
    InterfaceLanguageStart start("en");
    const std::string shared = translationContext;
    for (const auto& message : catalogueMessages()) {
        const std::string use = message.context == shared ? "" : message.context.substr(shared.size() + 1);
        EXPECT_EQ(L10n::trIn(use, message.source), message.translation) << message.context << " " << message.source;
    }
    // One source text, two uses: the Dictionary's button imports, an entry's badge was imported.
    EXPECT_EQ(L10n::trIn("importButton", "导入"), "Import");
    EXPECT_EQ(L10n::tr("导入"), "Imported");
}

// Traditional Chinese is the catalogue's Chinese converted, and Qt's own texts (the text fields' menu,
// the file dialogs) come in the interface's Chinese too.
TEST(Translations, EachChineseInterfaceHasItsOwnTextsAndQtsInItsScript) {
    struct Case {
        std::string language;
        std::string history, undo, fileName;
    };
    const std::vector<Case> cases = {
        {"zh-Hans", "历史记录", "撤消(&U)", "文件名称(N)："},
        {"zh-Hant", "歷史記錄", "復原(&U)", "檔名(N)："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        InterfaceLanguageStart start(c.language);
        EXPECT_EQ(L10n::tr("历史记录"), c.history);
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), c.undo);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:").remove('&').toStdString(), c.fileName);
        EXPECT_EQ(L10n::trIn("importButton", "导入"), c.language == "zh-Hans" ? "导入" : "匯入");
    }
}

// Taiwan's phrases apply, but the interface's own terms keep their meaning: hands-free is not a
// speakerphone, a permission is the one the rest of the interface names.
TEST(Translations, TraditionalChineseKeepsTheInterfacesOwnTerms) {
    InterfaceLanguageStart start("zh-Hant");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"开始免提听写", "開始免持聽寫"},
        {"快捷键、麦克风、外观和权限", "快捷鍵、麥克風、外觀和權限"},
        {"钥匙串项目的服务名或账户名不是有效的文本", "鑰匙串項目的服務名或賬戶名不是有效的文字"},
        {"Corvane %@ 已下载并通过校验，退出Corvane时安装。", "Corvane %@ 已下載並通過校驗，退出Corvane時安裝。"},
        {"设置…", "設定…"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(L10n::tr(source.c_str()), expected) << source;
}
