#pragma once

#include "TarvishCore/Support/LeftoverFiles.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tarvish {

// A private working folder for one operation, removed with everything in it when the object goes.
// It is "<prefix><UUID>" in the product's own cache folder, never in a shared temporary folder, and
// only its owner can enter it (0700). A process ended before its destructor removes it too (see
// LeftoverFiles).
class ScratchFolder {
public:
    // Throws std::system_error when the folder cannot be made.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Where scratch folders are made.
    static std::filesystem::path parent();

private:
    std::filesystem::path path_;
    std::unique_ptr<LeftoverFiles::Registration> leftover_;
};

} // namespace tarvish
