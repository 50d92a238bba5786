#pragma once

#include "Tarvish/HUD/HUDModel.h"

#include <QColor>

namespace tarvish {

// The HUD's own four colours for its processing stages; the same in light and dark.
namespace Palette {

inline const QColor blue{87, 193, 255};    // recognition
inline const QColor green{89, 212, 153};   // the processing outline while no stage runs
inline const QColor violet{140, 115, 255}; // voice judgement
inline const QColor amber{255, 168, 58};   // rewriting

QColor stepColor(HUDStep step);

} // namespace Palette

} // namespace tarvish
