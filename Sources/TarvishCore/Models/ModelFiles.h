#pragma once

#include <filesystem>
#include <string>

// File operations that the model installers share.
namespace tarvish::ModelFiles {

// Renames `source` to `destination`; across volumes (the temporary folder may be on another one) it
// copies and then deletes the source. Throws std::filesystem::filesystem_error.
void move(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies a file or folder to a hidden sibling of `destination` and renames it into place, so that an
// interrupted copy never leaves a truncated file under the final name. An existing destination is
// replaced. Throws std::filesystem::filesystem_error.
void copyIntoPlace(const std::filesystem::path& source, const std::filesystem::path& destination);

// Deletes a file or folder with everything in it; a failure, such as its absence, is ignored.
void removeQuietly(const std::filesystem::path& path);

bool exists(const std::filesystem::path& path);

// Whether the file holds one whole protocol-buffers message, as every ONNX model does: it is not empty
// and its top-level fields end exactly where the file does. A copy cut short ends inside a field. Only
// the fields' keys and lengths are read.
bool isWholeMessage(const std::filesystem::path& path);

// Whether a relative path that comes from outside (an archive entry, a server's listing) stays inside
// the folder it is joined to: not absolute, not empty, and no "." or ".." component.
bool isContained(const std::string& relative);

} // namespace tarvish::ModelFiles
