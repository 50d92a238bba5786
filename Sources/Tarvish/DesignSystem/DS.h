#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

namespace tarvish {

// The application's palette. Every view takes its colours from here instead of writing them out;
// most tokens have a light and a dark variant, decided each time they are drawn. Built from one dark
// navy blue and white at varying transparency.
namespace DS {

// A colour that is `light` in the light scheme and `dark` in the dark one.
ViewColor dyn(QColor light, QColor dark);

// Texts: the key cap's label and headings, secondary and tertiary texts.
const ViewColor& ink();
const ViewColor& ink2();
const ViewColor& ink3();
// Cards and key caps: their fill, their edge and the lines inside them.
const ViewColor& cardFill();
const ViewColor& cardBorder();
const ViewColor& cardLine();
// Separators: the card line itself.
const ViewColor& line();
// The main window's sidebar, its edge and its selected item.
const ViewColor& sideFill();
const ViewColor& sideLine();
const ViewColor& navOn();
// History rows and list panels.
const ViewColor& panel();
// Status colours: recording, ready, needs attention.
const ViewColor& rec();
const ViewColor& ok();
const ViewColor& warn();
// The desktop's accent colour: the highlight of the application's palette.
const ViewColor& accent();

} // namespace DS

// The hierarchical styles of text and symbols that no token names: the desktop's text colour at
// full, secondary and tertiary strength.
namespace Foreground {

const ViewColor& primary();
const ViewColor& secondary();
const ViewColor& tertiary();

} // namespace Foreground

} // namespace tarvish
