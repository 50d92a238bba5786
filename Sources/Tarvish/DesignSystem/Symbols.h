#pragma once

#include "Tarvish/DesignSystem/Fonts.h"

class QColor;
class QPainter;
class QRectF;

namespace tarvish {

// The interface's symbols, line drawings of our own.
enum class Symbol {
    questionmarkCircle,     // an explanation to open
    questionmarkCircleFill, // an explanation that is open
    xmark,                  // cancel
    checkmark,              // done
    wandAndStars,           // a spoken command
    exclamationmarkTriangleFill, // a problem
    mic,                         // a microphone
    micFill,                     // a microphone that records
    waveform,                    // sound being worked on
    checkmarkCircleFill,         // finished
};

// Draws `symbol` into the square `box`, which is as large as the font size the symbol stands beside;
// heavier weights draw thicker lines.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color,
                FontWeight weight = FontWeight::regular);

} // namespace tarvish
