#pragma once

#include "Tarvish/Settings/InterfaceLanguage.h"

#include <QLocale>

#include <string>
#include <string_view>

class QCoreApplication;

namespace tarvish {

// Loads the catalogue of the interface language the user chose (else the desktop's), routes the core's
// lookups to Qt's translator, and makes that language's locale Qt's default, so that dates, numbers and
// localised names of other applications follow the interface rather than the desktop.
void installTranslations(QCoreApplication& application);

// The locale of the interface: English (United States) wherever the English catalogue serves,
// Simplified or Traditional Chinese as chosen, and the desktop's own Chinese locale when the interface
// follows a Chinese desktop.
QLocale interfaceLocale(InterfaceLanguage language, const QLocale& desktop);

// Every lookup of the core and the application uses this one translation context, but for the few
// texts that need another translation where they are used: their contexts are named "Corvane." and
// the use (see L10n::trIn).
inline constexpr const char* translationContext = "Corvane";
// The catalogue context of a use given to L10n::trIn; the shared one for none.
std::string contextOf(std::string_view use);
bool isOwnContext(const char* context);

} // namespace tarvish
