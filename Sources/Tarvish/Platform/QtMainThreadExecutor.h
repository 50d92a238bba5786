#pragma once

#include "TarvishCore/Support/Executor.h"

namespace tarvish {

// Runs tasks on the Qt application's main thread, through its event loop. A task posted before the
// application exists or once its destruction has begun is dropped: threads that outlive the
// application may still post, and find it gone rather than half destroyed.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    // The one that lives as long as the process, for everything that hands the executor to threads.
    static QtMainThreadExecutor& shared();

    void post(Task task) override;
};

} // namespace tarvish
