#include "TarvishCore/Support/LogFile.h"

#include "TarvishCore/Support/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvish {

LogFile::LogFile(std::filesystem::path file) : file_(std::move(file)), backup_(backupFor(file_)) {}

std::filesystem::path LogFile::backupFor(const std::filesystem::path& file) {
    return std::filesystem::path(file).replace_extension(".1.log");
}

void LogFile::append(std::string_view line) const {
    rotateIfTooLarge();
    // O_APPEND makes the kernel place each write at the end of the file as it is at that moment, even
    // when the other executable has just written; creating without truncation keeps its first line too.
    int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    try {
        Files::writeAll(fd, line, file_.string());
    } catch (const std::system_error&) {
        // The disk is full or the file system failed: the line is lost, the caller never learns of it.
    }
    ::close(fd);
}

void LogFile::rotateIfTooLarge() const {
    struct stat attributes {};
    if (::stat(file_.c_str(), &attributes) != 0) return;
    if (static_cast<std::uintmax_t>(attributes.st_size) <= rotationSize) return;
    // rename replaces an older backup in the same step; when it fails the line goes to the big file.
    ::rename(file_.c_str(), backup_.c_str());
}

} // namespace tarvish
