#pragma once

#include "TarvishCore/Support/Localization.h"

#include <QString>
#include <QVBoxLayout>

#include <string>

// The small helpers the step views share.
namespace tarvish::StepViewParts {

inline QString qt(const std::string& text) { return QString::fromStdString(text); }
// A fixed interface text, localised. (Named so that QObject's own tr is never taken for it.)
inline QString localized(const char* text) { return qt(L10n::tr(text)); }

// A column without margins filling `owner`.
inline QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace tarvish::StepViewParts
