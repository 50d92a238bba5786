#pragma once

#include "TarvishCore/Support/Executor.h"

namespace tarvish {

// Runs tasks on the Qt application's main thread, through its event loop.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    void post(Task task) override;
};

} // namespace tarvish
