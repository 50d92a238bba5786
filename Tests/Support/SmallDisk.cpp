/*
 * Finds the small file system a test may run on, and fills it with one file so that later writes
 * meet a full disk. Removing that file gives the space back.
 */
#include "Support/SmallDisk.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tarvish::testing {

namespace fs = std::filesystem;

std::optional<fs::path> smallDisk() {
    const char* folder = std::getenv("CORVANE_TEST_SMALL_DISK");
    if (!folder) return std::nullopt;
    return fs::path(folder);
}

DiskFiller::DiskFiller(fs::path folder, std::size_t leaveFree) : file_(std::move(folder) / ".filler") {
    const int file = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) throw std::system_error(errno, std::generic_category(), "filler");
    // Big pieces first, then smaller ones, so that not even a page is left.
    const std::string piece(1 << 16, 'x');
    // Each size is written until a write fails or comes up short, then halved: 65536, 32768 and so
    // on down to single bytes.
    for (std::size_t size = piece.size(); size > 0; size /= 2)
        while (::write(file, piece.data(), size) == static_cast<ssize_t>(size)) {
        }
    // Asks for the file's real size, which includes what short writes added. With 1,000,000 bytes
    // filled and 4096 to leave free, the file is cut to 995,904; a file no larger than leaveFree
    // is cut to nothing.
    const off_t filled = ::lseek(file, 0, SEEK_END);
    if (leaveFree > 0) (void)::ftruncate(file, filled > static_cast<off_t>(leaveFree) ? filled - leaveFree : 0);
    ::close(file);
}

DiskFiller::~DiskFiller() { empty(); }

void DiskFiller::empty() {
    // The error is dropped because the destructor calls this too and must not throw; a second call
    // finds no file and does nothing.
    std::error_code ignored;
    fs::remove(file_, ignored);
}

} // namespace tarvish::testing
