/*
 * Maps a file into memory for reading and unmaps it on destruction. The descriptor is needed only
 * while the constructor runs, since a mapping outlives the closing of its file.
 */
#include "TarvishCore/Support/MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvish {

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close may change errno, so the cause is kept first.
        const int saved = errno;
        ::close(fd);
        throw std::system_error(saved, std::generic_category(), "stat " + path.string());
    }
    size_ = static_cast<std::size_t>(status.st_size);
    // An empty file has nothing to map; its view is empty.
    if (size_ > 0) {
        address_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address_ == MAP_FAILED) {
            const int saved = errno;
            address_ = nullptr;
            ::close(fd);
            throw std::system_error(saved, std::generic_category(), "map " + path.string());
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    // An empty file was never mapped and leaves the address null, so there is nothing to release.
    if (address_) ::munmap(address_, size_);
}

} // namespace tarvish
