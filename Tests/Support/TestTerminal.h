#pragma once

#include "Support/ChildProcess.h"
#include "Support/TemporaryFolder.h"

#include <memory>
#include <string>

namespace tarvish::testing {

// xterm on the test's desktop, as it comes or with the Ctrl+Shift+V binding that users add, running a
// program that writes every byte it reads, unchanged (the terminal in raw mode), to a file.
class TestTerminal {
public:
    enum class Keys { stock, controlShiftVAdded };

    // Fails the test (and leaves `isReady()` false) when the reader does not start.
    explicit TestTerminal(Keys keys = Keys::stock);

    bool isReady() const { return ready_; }
    pid_t pid() const { return process_->pid(); }
    // What the terminal's program has read so far.
    std::string received() const;
    // Forgets what was read so far.
    void clear();

private:
    TemporaryFolder folder_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

} // namespace tarvish::testing
