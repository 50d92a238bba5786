#pragma once

#include <functional>

namespace tarvish {

using Task = std::function<void()>;

// Something that runs tasks later: a serial queue, the main thread, or a manual executor in tests.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

// The application's main thread. The application installs a Qt implementation; tests use a manual one.
class MainThreadExecutor : public Executor {};

} // namespace tarvish
