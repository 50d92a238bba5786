/*
 * Replacement carries the atomic writes: its constructor creates a temporary file beside the
 * target, the caller fills the descriptor, and finish flushes and closes it before commit renames
 * it or commitIfAbsent links it into place. The folder is synced last, since the new name is
 * stored there. writeAtomically runs that whole sequence for content already in memory.
 */
#include "TarvishCore/Support/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tarvish::Files {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Stays in the target's folder because rename and link work only within one file system. "a.json"
// becomes ".a.json.<random number>.tmp".
std::string temporarySibling(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp")).string();
}

// Makes a rename or link in the folder durable.
void syncFolderOf(const fs::path& path) {
    // A bare file name has an empty parent path, which open would reject.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure is not reported, as the new name is already in place by now.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

fs::perms userFileMode(fs::perms requested) {
    // Read from /proc: asking umask() for it changes it for every thread for a moment.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) {
            // The field is octal: with "0022", a requested 0666 becomes 0644.
            const auto mask = static_cast<fs::perms>(std::stoul(line.substr(6), nullptr, 8));
            return requested & ~mask;
        }
    return requested & ownerReadWrite;
}

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write " + name);
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void writeAtomically(const fs::path& path, std::string_view bytes, fs::perms mode) {
    Replacement replacement(path, mode);
    writeAll(replacement.descriptor(), bytes, replacement.temporaryPath());
    replacement.commit();
}

// Members are initialised in declaration order, so leftover_ holds the temporary name before the
// body creates the file.
Replacement::Replacement(const fs::path& path, fs::perms mode)
    : path_(path), mode_(mode), temporary_(temporarySibling(path)) {
    // O_EXCL turns a clash of names into an error instead of writing into another file.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd_ < 0) throwErrno("create " + temporary_);
}

// Cleans up only when neither commit was called: finish sets fd_ to -1 and takes over the removal
// from then on.
Replacement::~Replacement() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

void Replacement::finish() {
    // Given up first, so that the destructor cannot close the same number again, which may by then
    // belong to another file.
    const int fd = std::exchange(fd_, -1);
    try {
        // The umask may have narrowed the mode; the requested one is what the caller relies on.
        if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) throwErrno("chmod " + temporary_);
        // The data must be on disk before the rename; otherwise a crash could leave the target's
        // name on incomplete content.
        if (::fsync(fd) != 0) throwErrno("fsync " + temporary_);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(temporary_.c_str());
        throwErrno("close " + temporary_);
    }
}

void Replacement::commit() {
    finish();
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        // Kept because unlink may overwrite errno.
        int saved = errno;
        ::unlink(temporary_.c_str());
        throw std::system_error(saved, std::generic_category(), "rename " + path_.string());
    }
    syncFolderOf(path_);
}

bool Replacement::commitIfAbsent() {
    finish();
    // A hard link is made only where the name is free; the temporary name then goes.
    const bool linked = ::link(temporary_.c_str(), path_.c_str()) == 0;
    const int saved = errno;
    ::unlink(temporary_.c_str());
    // A taken name is an expected answer, reported as false; every other link failure throws.
    if (!linked && saved == EEXIST) return false;
    if (!linked) throw std::system_error(saved, std::generic_category(), "link " + path_.string());
    syncFolderOf(path_);
    return true;
}

// The mode given to open counts only for a file it creates, so fchmod covers one that exists.
// Without O_TRUNC, existing content stays.
void makePrivateFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + path.string());
    const int changed = ::fchmod(fd, 0600);
    const int error = errno;
    ::close(fd);
    if (changed != 0) throw std::system_error(error, std::generic_category(), "chmod " + path.string());
}

void createPrivateDirectory(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw std::system_error(error, "create " + path.string());
    // Applied to a folder that existed before as well, replacing whatever mode it had.
    fs::permissions(path, ownerOnly, fs::perm_options::replace, error);
    if (error) throw std::system_error(error, "chmod " + path.string());
}

std::optional<std::string> read(const fs::path& path) {
    std::error_code error;
    // Also keeps out folders and pipes; opening a pipe could block until a writer appears.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    // Tests `in` alone: an empty file sets the fail bit on `content`, and still gives an empty
    // string rather than nothing.
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

} // namespace tarvish::Files
