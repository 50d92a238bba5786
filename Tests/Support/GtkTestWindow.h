#pragma once

#include "Support/ChildProcess.h"

#include <map>
#include <string>
#include <vector>

namespace tarvish::testing {

// A GTK 3 or GTK 4 window of gtk_test_fields.py on the test's desktop: an entry ("entry") and a text
// view ("view") that already hold text, read back from the toolkit itself. Every answer is awaited
// with a bound.
class GtkTestWindow {
public:
    // Fails the test (and leaves `isReady()` false) when the window does not come up. `options` are
    // more of gtk_test_fields.py's own, `environment` goes to its process (NO_AT_BRIDGE=1 keeps it off
    // the accessibility bus).
    explicit GtkTestWindow(int gtkVersion, const std::string& title = "Corvane GTK fields",
                           const std::vector<std::string>& options = {},
                           const std::map<std::string, std::string>& environment = {});

    bool isReady() const { return ready_; }
    pid_t pid() const { return process_.pid(); }

    // The field takes the focus, with the caret at the end of its text.
    void focus(const std::string& field);
    // The field's text; "(no value)" without an answer.
    std::string value(const std::string& field);

private:
    std::string ask(const std::string& command);

    ChildProcess process_;
    bool ready_ = false;
};

} // namespace tarvish::testing
