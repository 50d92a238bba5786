#pragma once

#include <chrono>

namespace tarvish {

// The time one turn of the event loop spends making the rows of a long list; the rest continues in the
// next turn. A turn also lays out and paints what the rows changed, which costs several times as much
// in the turn whose rows first overflow the page (its scroll bar appears, and the page is laid out and
// drawn again at its new width), and all of it has to fit in one 16 ms frame on a busy machine.
constexpr std::chrono::milliseconds rowSlice{2};

} // namespace tarvish
