#include "Tarvish/QtTranslation.h"

#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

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

void installTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // Chinese is the source language; the English catalogue serves every other one.
    const InterfaceLanguage language = InterfaceLanguages::current(UserDefaults::standard());
    const QLocale desktop;
    if (InterfaceLanguages::usesEnglishCatalogue(language, desktop.language() == QLocale::Chinese) &&
        translator->load(":/translations/corvane_en.qm"))
        QCoreApplication::installTranslator(translator);
    QLocale::setDefault(interfaceLocale(language, desktop));
    L10n::setTranslator([](const std::string& source) {
        return QCoreApplication::translate(translationContext, source.c_str()).toStdString();
    });
}

} // namespace tarvish
