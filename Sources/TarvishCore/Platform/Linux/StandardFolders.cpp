/*
 * Works out the user's home, configuration, data, log and cache folders from the environment, once
 * per process. The home folder is settled first, because the other four fall back to paths below
 * it when their XDG variable is unset or not absolute.
 */
#include "TarvishCore/Platform/StandardFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tarvish {

namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path; otherwise the standard fallback applies.
std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return fallback;
}

StandardFolders fromEnvironment() {
    StandardFolders folders;
    folders.home = homeFolder();
    folders.config = xdgFolder("XDG_CONFIG_HOME", folders.home / ".config");
    folders.applicationSupport = xdgFolder("XDG_DATA_HOME", folders.home / ".local/share");
    folders.logs = xdgFolder("XDG_STATE_HOME", folders.home / ".local/state");
    folders.caches = xdgFolder("XDG_CACHE_HOME", folders.home / ".cache");
    return folders;
}

} // namespace

const StandardFolders& StandardFolders::current() {
    // The first call reads the environment while other threads that call meanwhile wait for it;
    // later changes to the variables have no effect.
    static const StandardFolders folders = fromEnvironment();
    return folders;
}

} // namespace tarvish
