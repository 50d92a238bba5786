#pragma once

#include <vector>

namespace tarvish::OwnEnvironment {

// Sets an environment variable for the libraries of this process alone: the programs it starts for the
// user (a browser, through xdg-open) get the value the session gave, or none. Before any other thread
// exists, as every change of the environment.
void set(const char* name, const char* value);

// The environment for a program started for the user, for posix_spawn: this process's own, with the
// session's values in place of those `set` changed. Valid until the environment changes.
std::vector<char*> forUserPrograms();

} // namespace tarvish::OwnEnvironment
