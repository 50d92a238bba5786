#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace tarvish::testing {

// The private small file system of with-small-disk.sh, when the test runs on one.
std::optional<std::filesystem::path> smallDisk();

// Takes every free byte of the file system at `folder` but `leaveFree` (a file of its own there) until
// it is emptied or ends, so that the next write larger than that meets a full disk.
class DiskFiller {
public:
    explicit DiskFiller(std::filesystem::path folder, std::size_t leaveFree = 0);
    ~DiskFiller();
    DiskFiller(const DiskFiller&) = delete;
    DiskFiller& operator=(const DiskFiller&) = delete;

    // Space comes back.
    void empty();

private:
    std::filesystem::path file_;
};

} // namespace tarvish::testing
