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
    chevronDown,            // a menu to open
    chevronUpChevronDown,   // a choice among many
    arrowClockwise,         // refresh
    magnifyingGlass,        // search
    checkmarkCircleFill,    // succeeded, ready
    exclamationTriangleFill, // needs attention
    xmarkOctagonFill,       // failed
    mic,                    // a microphone
    micFill,                // a microphone that records
    waveform,               // sound being worked on
    accessibility,          // the accessibility service
    globe,                  // the globe (fn) key
    folder,                 // a folder of files
    arrowDownDoc,           // a document to import
    pencil,                 // writing by hand
    arrowDownCircle,        // a download
    clock,                  // later
    chevronRight,           // a row that leads on
    checkmarkSealFill,      // all set
    sparkles,               // what was done for the user
    handPointDown,          // press here
};

// Draws `symbol` into the square `box`, which is as large as the font size the symbol stands beside;
// heavier weights draw thicker lines.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color,
                FontWeight weight = FontWeight::regular);

} // namespace tarvish
