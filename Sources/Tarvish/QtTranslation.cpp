#include "Tarvish/QtTranslation.h"

#include "Tarvish/Settings/InterfaceLanguage.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tarvish {

void installTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // Chinese is the source language; the English catalogue serves every other one.
    const InterfaceLanguage language = InterfaceLanguages::current(UserDefaults::standard());
    if (InterfaceLanguages::usesEnglishCatalogue(language, QLocale().language() == QLocale::Chinese) &&
        translator->load(":/translations/corvane_en.qm"))
        QCoreApplication::installTranslator(translator);
    L10n::setTranslator([](const std::string& source) {
        return QCoreApplication::translate(translationContext, source.c_str()).toStdString();
    });
}

} // namespace tarvish
