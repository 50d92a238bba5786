#pragma once

#include <string>
#include <vector>

// The one place where the process arguments are read. Only the program path is kept, so no
// command-line option changes what the system does.
namespace tarvish::LaunchArgs {

// The program path as the process was started with it, read once on first use; empty only when the
// process has no arguments at all.
const std::vector<std::string>& all();

} // namespace tarvish::LaunchArgs
