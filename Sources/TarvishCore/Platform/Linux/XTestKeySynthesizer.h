#pragma once

#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Platform/Linux/X11Connection.h"

namespace tarvish {

// Key events through the XTest extension of the X display, over a connection of its own. The V key
// is the key whose keyboard map holds "v" in any group, else the V position of the PC keyboard, and the
// Insert key likewise.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    bool isAvailable() override;
    bool send(Shortcut shortcut) override;

private:
    bool connect();

    X11Connection::DisplayPointer display_;
};

} // namespace tarvish
