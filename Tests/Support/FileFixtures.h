#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarvish::testing {

// Writes `bytes` to `file`, making the folders above it.
void write(const std::filesystem::path& file, const std::string& bytes);

// Writes a zip archive of `members` (name inside the archive, contents), the container of office
// documents, compressed as word processors write them.
void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& members);

} // namespace tarvish::testing
