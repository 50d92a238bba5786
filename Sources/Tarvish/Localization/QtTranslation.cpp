/*
 * Settles which locale the interface speaks and installs the translators that serve it.
 * installTranslations() compares the chosen language with the desktop's, loads Qt's texts and the
 * application's, and sends the core's lookups to QCoreApplication::translate under a name from
 * contextOf(). isOwnContext() recognises those names again on the translator's side, so the two
 * functions must agree on their form.
 */
#include "Tarvish/Localization/QtTranslation.h"

#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"

#include "Tarvish/Localization/TraditionalChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace tarvish {

QLocale interfaceLocale(InterfaceLanguage language, const QLocale& desktop) {
    if (InterfaceLanguages::usesEnglishCatalogue(language, desktop.language() == QLocale::Chinese))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    switch (language) {
    case InterfaceLanguage::zhHans:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case InterfaceLanguage::zhHant:
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    case InterfaceLanguage::system:
    case InterfaceLanguage::en:
        break;
    }
    return desktop;
}

std::string contextOf(std::string_view use) {
    return use.empty() ? translationContext : std::string(translationContext) + "." + std::string(use);
}

bool isOwnContext(const char* context) {
    const std::size_t length = std::strlen(translationContext);
    // The character after the prefix must end the name or be a dot: "Corvane" and "Corvane.menu"
    // match, "Corvanes" does not. It is read only after the prefix matched, so the index stays
    // inside the string.
    return std::strncmp(context, translationContext, length) == 0 && (context[length] == '\0' || context[length] == '.');
}

void installTranslations(QCoreApplication& application) {
    const InterfaceLanguage language = InterfaceLanguages::current(UserDefaults::standard());
    // Takes Qt's default locale, so it must be read before setDefault() below replaces that
    // default.
    const QLocale desktop;
    const QLocale locale = interfaceLocale(language, desktop);
    // Qt's own texts (the file dialogs, the text fields' menus) in the interface's language; English
    // has no catalogue of its own.
    auto* qtTexts = new QTranslator(&application);
    if (qtTexts->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    // Chinese is the source language: Simplified as written, Traditional converted; the English
    // catalogue serves every other language.
    if (InterfaceLanguages::usesEnglishCatalogue(language, desktop.language() == QLocale::Chinese)) {
        auto* english = new QTranslator(&application);
        if (english->load(":/translations/corvane_en.qm")) QCoreApplication::installTranslator(english);
    } else if (locale.script() == QLocale::TraditionalHanScript) {
        // The application is the translator's parent and deletes it, hence release(). When make()
        // returns null, the source texts stay in Simplified Chinese.
        if (auto traditional = TraditionalChineseTranslator::make(&application))
            QCoreApplication::installTranslator(traditional.release());
    }
    QLocale::setDefault(locale);
    L10n::setTranslator(L10n::UseTranslator([](std::string_view use, const std::string& source) {
        return QCoreApplication::translate(contextOf(use).c_str(), source.c_str()).toStdString();
    }));
}

} // namespace tarvish
