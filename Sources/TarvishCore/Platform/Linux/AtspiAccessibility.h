#pragma once

#include "TarvishCore/Platform/Accessibility.h"

namespace tarvish {

// AT-SPI 2 through libatspi, which only the accessibility thread calls (AccessibilityThread): every
// request of any thread is a question to it, bounded, and each request of the library waits at most
// 0.25 s for the application's answer, and each request of the bus's set-up 0.5 s (the launcher's
// address, the registration on the bus); nothing is taken from libatspi's cache. An application that lets
// a request run out is asked nothing, and reads as not described, until it answers again. The focused
// element is followed from the bus's focus events; the trees are searched only when no followed object
// still has the focus, in steps on the same thread within a bound of elements and time, and a question
// waits for that search only 30 ms before it is answered with nothing, as when nothing has the focus.
// Whether the service is switched on is the "IsEnabled" property of the session bus's accessibility bus.
// Objects and events of this process are never asked anything: they are told apart by the process the
// bus names for their sender, and left to the caller (who reads its own widgets in the process).
class AtspiAccessibility final : public Accessibility {
public:
    bool isEnabled() override;
    void enable() override;
    std::shared_ptr<AccessibleElement> focusedElement(std::optional<pid_t> application) override;
};

} // namespace tarvish
