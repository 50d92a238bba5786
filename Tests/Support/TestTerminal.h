#pragma once

#include "Support/ChildProcess.h"
#include "Support/TemporaryFolder.h"

#include <memory>
#include <string>

namespace tarvish::testing {

// A terminal on the test's desktop, running a program that writes every byte it reads, unchanged (the
// terminal in raw mode), to a file: xterm as it comes or with the Ctrl+Shift+V binding that users add,
// LXDE's lxterminal, a VTE terminal that describes itself on the accessibility bus, or GNOME Terminal,
// whose windows belong to a server on the session bus (one of the test's own, for each terminal).
class TestTerminal {
public:
    enum class Kind { xterm, xtermWithControlShiftV, lxterminal, gnomeTerminal };

    // Fails the test (and leaves `isReady()` false) when the reader does not start. `windowClass`: for
    // lxterminal, a class its window gives in the place of its own, as a terminal no table names.
    explicit TestTerminal(Kind kind = Kind::xterm, const std::string& windowClass = {});

    bool isReady() const { return ready_; }
    pid_t pid() const { return process_->pid(); }
    // The identifier its window gives the desktop.
    const std::string& identifier() const { return identifier_; }
    // What the terminal's program has read so far.
    std::string received() const;
    // Forgets what was read so far.
    void clear();

private:
    std::string identifier_;
    TemporaryFolder folder_;
    std::unique_ptr<ChildProcess> process_; // the window's process
    bool ready_ = false;
};

} // namespace tarvish::testing
