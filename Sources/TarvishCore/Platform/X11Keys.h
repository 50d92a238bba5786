#pragma once

#include <cstdint>
#include <optional>

// Xlib's display connection, declared as Xlib declares it so that this header needs no X11 include.
struct _XDisplay;
typedef struct _XDisplay Display;

namespace tarvish::X11Keys {

// Translation between X11 keys and the macOS virtual key codes that hotkeys are stored with. It covers
// every key a hotkey can name: the named keys, letters, digits, F1 to F20 and the modifier keys (left
// and right shift, control, option as Alt or ISO_Level3_Shift, command as Super or Meta, and fn where
// the keymap has an Fn key).

using Keysym = unsigned long; // an X11 KeySym

// Either case of a letter gives the letter's key. Nothing for a keysym no hotkey can name.
std::optional<std::uint16_t> virtualKeyForKeysym(Keysym keysym);
// The usual keysym of the key (a lower-case letter for a letter key), or nothing for an unknown code.
std::optional<Keysym> keysymForVirtualKey(std::uint16_t virtualKey);

// With the keyboard map of a live display: an X11 key code (as in the detail of an XInput2 raw key
// event) is read by the keysym of its first level. The reverse gives a key code whose first level
// reads back as the same key, or nothing when the keymap has no such key.
std::optional<std::uint16_t> virtualKeyForX11Code(Display* display, int x11KeyCode);
std::optional<int> x11CodeForVirtualKey(Display* display, std::uint16_t virtualKey);

} // namespace tarvish::X11Keys
