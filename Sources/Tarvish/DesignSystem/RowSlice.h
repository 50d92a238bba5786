#pragma once

#include <chrono>

namespace tarvish {

// The time one turn of the event loop spends making the rows of a long list; the rest continues in the
// next turn. A turn also lays out and paints what the rows changed, which costs as much again, and all
// of it has to fit in one 16 ms frame on a busy machine.
constexpr std::chrono::milliseconds rowSlice{3};

} // namespace tarvish
