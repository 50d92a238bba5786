/*
 * Changes variables of this process while remembering what the session had for them, and builds
 * from both the environment of programs started for the user.
 */
#include "TarvishCore/Support/OwnEnvironment.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

extern char** environ;

namespace tarvish::OwnEnvironment {

namespace {

// Each variable set, with its whole entry as the session gave it ("NAME=value"), or none.
std::map<std::string, std::optional<std::string>, std::less<>>& sessionEntries() {
    // Never freed, so the entries forUserPrograms points into outlast the destruction of static
    // objects at exit.
    static auto* entries = new std::map<std::string, std::optional<std::string>, std::less<>>;
    return *entries;
}

} // namespace

void set(const char* name, const char* value) {
    auto& entries = sessionEntries();
    // Only the first set of a name records it: a second would take this process's own value for
    // the session's.
    if (!entries.contains(name)) {
        const char* session = std::getenv(name);
        entries.emplace(name, session ? std::optional(std::string(name) + "=" + session) : std::nullopt);
    }
    ::setenv(name, value, 1);
}

std::vector<char*> forUserPrograms() {
    const auto& entries = sessionEntries();
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto found = entries.find(text.substr(0, text.find('=')));
        // Untouched variables pass through; one that the session did not have is left out
        // altogether.
        if (found == entries.end()) environment.push_back(*entry);
        else if (found->second) environment.push_back(const_cast<char*>(found->second->c_str()));
    }
    environment.push_back(nullptr);
    return environment;
}

} // namespace tarvish::OwnEnvironment
