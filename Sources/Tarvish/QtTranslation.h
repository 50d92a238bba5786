#pragma once

class QCoreApplication;

namespace tarvish {

// Loads the catalogue of the interface language the user chose (else the desktop's) and routes the core's lookups to Qt's translator.
void installTranslations(QCoreApplication& application);

// Every lookup of the core and the application uses this one translation context.
inline constexpr const char* translationContext = "Corvane";

} // namespace tarvish
