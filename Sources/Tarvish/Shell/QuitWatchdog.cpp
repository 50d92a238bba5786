/*
 * Ends the process from a detached thread once the bound has passed; nothing disarms it, so a quit
 * that finishes earlier simply takes the thread with it.
 */
#include "Tarvish/Shell/QuitWatchdog.h"

#include "TarvishCore/Support/LeftoverFiles.h"

#include <thread>
#include <unistd.h>

namespace tarvish::QuitWatchdog {

void arm(std::chrono::seconds bound, int status, std::shared_ptr<QueuedHistoryEdits> historyEdits) {
    std::thread([bound, status, historyEdits = std::move(historyEdits)] {
        std::this_thread::sleep_for(bound);
        constexpr char line[] = "Corvane: the quit took too long; ending now\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
        // Both steps come before `_exit`, which runs no destructors or exit handlers.
        if (historyEdits) historyEdits->keep();
        LeftoverFiles::removeAll();
        ::_exit(status);
    }).detach();
}

} // namespace tarvish::QuitWatchdog
