#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::Files {

namespace fs = std::filesystem;

inline constexpr fs::perms ownerReadWrite = fs::perms::owner_read | fs::perms::owner_write;
inline constexpr fs::perms ownerOnly = fs::perms::owner_all;

// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so readers see
// either the old or the new content. The file is created with `mode`. Throws std::system_error.
void writeAtomically(const fs::path& path, std::string_view bytes, fs::perms mode = ownerReadWrite);

// Writes every byte to the open file `fd`, going on after interruptions and short writes; `name` only
// labels the error. Throws std::system_error.
void writeAll(int fd, std::string_view bytes, const std::string& name);

// Creates the folder and its missing parents, then restricts the folder itself to its owner (0700).
// Throws std::system_error.
void createPrivateDirectory(const fs::path& path);

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> read(const fs::path& path);

} // namespace tarvish::Files
