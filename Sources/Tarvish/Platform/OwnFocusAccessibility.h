#pragma once

#include "TarvishCore/Platform/Accessibility.h"

#include <memory>

namespace tarvish {

// The session's accessibility service, except that this process's own focused element is read from
// Qt inside the process: asked through the service, our own windows would have to answer on this
// very thread, which is busy asking, and every request would wait for its time-out. Roles follow the
// service's names, and positions are Qt's (UTF-16 units), as its bridge gives them to other programs.
// It may be asked from any thread: our own elements are read on the GUI thread, and a question from
// elsewhere that the GUI thread has not begun within half a second never runs (it reads as nothing);
// one it has begun is waited for.
class OwnFocusAccessibility final : public Accessibility {
public:
    explicit OwnFocusAccessibility(std::unique_ptr<Accessibility> service);

    bool isEnabled() override;
    void enable() override;
    std::shared_ptr<AccessibleElement> focusedElement(std::optional<pid_t> application) override;

private:
    std::unique_ptr<Accessibility> service_;
};

} // namespace tarvish
