#pragma once

#include <filesystem>

namespace tarvish::ModelArchive {

// Unpacks a compressed tar archive into `folder`, which must exist. An entry that would land outside
// the folder (an absolute path, a ".." component, a symbolic link pointing out of it), a hard link, or
// anything but a file, a folder or a symbolic link refuses the whole archive. Throws
// ModelError::extract, whose detail names the entry and the reason.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);

} // namespace tarvish::ModelArchive
