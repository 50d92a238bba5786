#pragma once

#include <QColor>
#include <QIcon>

namespace tarvish {

// The status-area glyphs, drawn here so that they need no outside artwork.
enum class StatusGlyph {
    waveform,           // idle
    record,             // recording: a filled circle in a ring
    ellipsis,           // processing, first frame
    ellipsisCircle,     // processing, second frame
    ellipsisCircleFill, // processing, third frame
};

// The colour of the glyphs on the status area, which the desktop draws in its own scheme: dark ink on
// a light desktop, light ink on a dark one, whatever appearance the user chose for Corvane's windows.
QColor statusInk();

// `glyph` in `color`, at the sizes a status area asks for. With `pending` the icon is wider and carries
// the amber dot of a result that waits to be copied, drawn at `dotScale` of its size.
QIcon statusIcon(StatusGlyph glyph, const QColor& color, bool pending = false, double dotScale = 1);

// The amber of the waiting-result dot.
inline const QColor pendingDotColor{242, 185, 75};

} // namespace tarvish
