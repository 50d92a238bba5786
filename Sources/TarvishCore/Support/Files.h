#pragma once

#include "TarvishCore/Support/LeftoverFiles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::Files {

namespace fs = std::filesystem;

inline constexpr fs::perms ownerReadWrite = fs::perms::owner_read | fs::perms::owner_write;
inline constexpr fs::perms ownerOnly = fs::perms::owner_all;

// Creates `path` empty with mode 0600 when it is missing, and otherwise takes from it every right but
// the owner's reading and writing (a file an older version made readable to others). Throws
// std::system_error.
void makePrivateFile(const fs::path& path);

// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so readers see
// either the old or the new content. The file is created with `mode`. Throws std::system_error.
void writeAtomically(const fs::path& path, std::string_view bytes, fs::perms mode = ownerReadWrite);

// The same for a file written piece by piece: a new file beside `path`, created with `mode`, that takes
// the place of `path` only when committed. Dropped uncommitted, it is removed and `path` is untouched;
// so it is when the process is ended first (see LeftoverFiles). Throws std::system_error.
class Replacement {
public:
    explicit Replacement(const fs::path& path, fs::perms mode = ownerReadWrite);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Where to write the new content.
    int descriptor() const { return fd_; }
    const std::string& temporaryPath() const { return temporary_; }
    // Flushes the new file to disk and renames it over `path`.
    void commit();
    // The same, but only where nothing has the name `path`: returns false, and drops the new file, when
    // something has.
    bool commitIfAbsent();

private:
    // Flushes and closes the new file; removes it and throws when that fails.
    void finish();

    fs::path path_;
    fs::perms mode_;
    std::string temporary_;
    LeftoverFiles::Registration leftover_{temporary_};
    int fd_ = -1;
};

// `requested` narrowed by the process's umask: the mode of a file the user makes for themselves, such as
// an export. Owner-only when the umask cannot be read.
fs::perms userFileMode(fs::perms requested);

// Writes every byte to the open file `fd`, going on after interruptions and short writes; `name` only
// labels the error. Throws std::system_error.
void writeAll(int fd, std::string_view bytes, const std::string& name);

// Creates the folder and its missing parents, then restricts the folder itself to its owner (0700).
// Throws std::system_error.
void createPrivateDirectory(const fs::path& path);

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> read(const fs::path& path);

} // namespace tarvish::Files
