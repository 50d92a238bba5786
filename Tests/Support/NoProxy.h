#pragma once

#include <cstdlib>
#include <initializer_list>

namespace tarvish::testing {

// HTTP sessions take the machine's proxy from these variables, as the platform does; a stand-in on
// loopback must be reached directly, whatever the developer's shell has set.
inline void clearProxySettings() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
}

} // namespace tarvish::testing
