#pragma once

#include <QIcon>

namespace tarvish {

// The status-area glyph: a microphone, drawn here so that it needs no outside artwork.
QIcon statusIcon();

} // namespace tarvish
