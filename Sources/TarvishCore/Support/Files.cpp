#include "TarvishCore/Support/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace tarvish::Files {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

std::string temporarySibling(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp")).string();
}

} // namespace

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write " + name);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void writeAtomically(const fs::path& path, std::string_view bytes, fs::perms mode) {
    const std::string temporary = temporarySibling(path);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) throwErrno("create " + temporary);
    try {
        writeAll(fd, bytes, temporary);
        // The umask may have narrowed the mode; the requested one is what the caller relies on.
        if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) throwErrno("chmod " + temporary);
        if (::fsync(fd) != 0) throwErrno("fsync " + temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throwErrno("close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(saved, std::generic_category(), "rename " + path.string());
    }
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void createPrivateDirectory(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw std::system_error(error, "create " + path.string());
    fs::permissions(path, ownerOnly, fs::perm_options::replace, error);
    if (error) throw std::system_error(error, "chmod " + path.string());
}

std::optional<std::string> read(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

} // namespace tarvish::Files
