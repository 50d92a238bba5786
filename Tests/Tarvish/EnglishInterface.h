/*
 * Routes both Qt's own lookups and L10n's through one English catalogue while the object lives;
 * the constructor needs a running application, and the destructor undoes both steps in reverse.
 */
#pragma once

#include "Tarvish/Localization/QtTranslation.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace tarvish::testing {

// The English catalogue installed as the application installs it, for the life of the object.
class EnglishInterface {
public:
    EnglishInterface() {
        EXPECT_TRUE(english_.load(":/translations/corvane_en.qm"));
        QCoreApplication::installTranslator(&english_);
        L10n::setTranslator(L10n::UseTranslator([](std::string_view use, const std::string& source) {
            return QCoreApplication::translate(contextOf(use).c_str(), source.c_str()).toStdString();
        }));
    }
    ~EnglishInterface() {
        // Comes first, so L10n stops asking before the catalogue is withdrawn.
        L10n::setTranslator(nullptr);
        QCoreApplication::removeTranslator(&english_);
    }
    // Qt holds the address of english_, so a copy would not be the installed translator.
    EnglishInterface(const EnglishInterface&) = delete;
    EnglishInterface& operator=(const EnglishInterface&) = delete;

private:
    QTranslator english_;
};

} // namespace tarvish::testing
