#include "Support/TestTerminal.h"

#include "Support/Eventually.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto startBound = 20s;

} // namespace

TestTerminal::TestTerminal(Kind kind, const std::string& windowClass) {
    const auto ready = folder_.path() / "ready";
    const auto received = folder_.path() / "received";
    // Appended to, so that `clear` can empty the file under the running reader.
    const std::string reader = "stty raw -echo; : > '" + received.string() + "'; echo ready > '" + ready.string() +
                               "'; exec cat >> '" + received.string() + "'";
    const std::map<std::string, std::string> environment{{"LC_ALL", "C.UTF-8"}};
    // lxterminal parses its command line as a shell would, and GNOME Terminal passes it to its server: the
    // reader goes in a script.
    const auto script = folder_.path() / "reader.sh";
    Files::writeAtomically(script, "#!/bin/sh\n" + reader + "\n", std::filesystem::perms::owner_all);
    if (kind == Kind::gnomeTerminal) {
        // A server of its own (one at a time on the test's bus, under the name that users' terminals
        // have); the client asks it for the window and leaves.
        const std::string name = "org.gnome.Terminal";
        process_ = std::make_unique<ChildProcess>("/usr/libexec/gnome-terminal-server", std::vector<std::string>{},
                                                  environment);
        ChildProcess named("/usr/bin/gdbus", {"wait", "--session", "--timeout", "20", name});
        EXPECT_EQ(named.finish().exitCode, 0) << "GNOME Terminal's server did not come on the session bus";
        ChildProcess client("/usr/bin/gnome-terminal", {"--geometry=80x12", "--", script.string()}, environment);
        EXPECT_EQ(client.finish().exitCode, 0) << "GNOME Terminal's client";
        identifier_ = name;
    } else if (kind == Kind::lxterminal) {
        // Its own process, not a window of one that another test started.
        std::vector<std::string> arguments = {"--no-remote", "--geometry=80x12"};
        if (!windowClass.empty()) arguments.push_back("--class=" + windowClass);
        arguments.insert(arguments.end(), {"-e", script.string()});
        process_ = std::make_unique<ChildProcess>("/usr/bin/lxterminal", arguments, environment);
        identifier_ = windowClass.empty() ? "Lxterminal" : windowClass;
    } else {
        identifier_ = "XTerm";
        std::vector<std::string> arguments = {"-u8", "-fa", "Monospace", "-fs", "11", "-geometry", "80x12"};
        if (kind == Kind::xtermWithControlShiftV)
            arguments.insert(arguments.end(),
                             {"-xrm", "XTerm*VT100.translations: #override Ctrl Shift <KeyPress> V: insert-selection(CLIPBOARD)"});
        arguments.insert(arguments.end(), {"-e", "sh", "-c", reader});
        process_ = std::make_unique<ChildProcess>("/usr/bin/xterm", arguments, environment);
    }
    ready_ = eventually([&] { return std::filesystem::exists(ready); }, startBound);
    EXPECT_TRUE(ready_) << "the terminal's reader did not start";
}

std::string TestTerminal::received() const {
    return Files::read(folder_.path() / "received").value_or("(unreadable)");
}

void TestTerminal::clear() { std::filesystem::resize_file(folder_.path() / "received", 0); }

} // namespace tarvish::testing
