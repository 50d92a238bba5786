#include "Tarvish/QtTranslation.h"

#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tarvish {

void installTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // Chinese is the source language; any other language gets the English catalogue.
    const QLocale locale;
    if (locale.language() != QLocale::Chinese && translator->load(":/translations/corvane_en.qm"))
        QCoreApplication::installTranslator(translator);
    L10n::setTranslator([](const std::string& source) {
        return QCoreApplication::translate(translationContext, source.c_str()).toStdString();
    });
}

} // namespace tarvish
