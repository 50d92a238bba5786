#pragma once

#include <filesystem>

namespace tarvish::ModelArchive {

// Unpacks a compressed tar archive into `folder`, which must exist. An entry that would land outside
// the folder (an absolute path, a ".." component, a symbolic link pointing out of it), a hard link, or
// anything but a file, a folder or a symbolic link refuses the whole archive. Throws
// ModelError::extract, whose detail names the entry and the reason. Files are written 0644, or 0755
// when `keepExecutable` and the archive marks them executable (a release's programs).
void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder, bool keepExecutable = false);

} // namespace tarvish::ModelArchive
