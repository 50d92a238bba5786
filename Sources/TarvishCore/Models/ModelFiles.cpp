/*
 * Moves, copies, deletes and tests files for model installation. A move is a plain rename where
 * possible and becomes copy-then-delete only across volumes. The copy grows under a temporary
 * sibling name, so the final name appears through one rename. A file-system error makes the
 * existence and wholeness tests answer false.
 */
#include "TarvishCore/Models/ModelFiles.h"

#include "TarvishCore/Models/ProtobufWire.h"
#include "TarvishCore/Support/MappedFile.h"
#include "TarvishCore/Support/UUID.h"

#include <cerrno>
#include <system_error>

namespace tarvish::ModelFiles {

namespace fs = std::filesystem;

void move(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::rename(source, destination, error);
    if (!error) return;
    if (error != std::errc::cross_device_link) throw fs::filesystem_error("move", source, destination, error);
    copyIntoPlace(source, destination);
    fs::remove_all(source);
}

void copyIntoPlace(const fs::path& source, const fs::path& destination) {
    // The same folder keeps the later rename on one volume; the random suffix keeps simultaneous
    // copies apart.
    const fs::path partial =
        destination.parent_path() / ("." + destination.filename().string() + ".copy-" + randomUUIDString());
    try {
        fs::copy(source, partial, fs::copy_options::recursive);
        fs::rename(partial, destination);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

bool exists(const fs::path& path) {
    std::error_code error;
    // Links are not followed, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

bool isWholeMessage(const fs::path& path) {
    std::error_code error;
    // On failure the size is the largest value, not 0, hence the second test.
    if (fs::file_size(path, error) == 0 || error) return false;
    try {
        const MappedFile file(path);
        const std::string_view bytes = file.bytes();
        ProtobufWire::fields(bytes, {0, bytes.size()}, [](const ProtobufWire::Field&) {});
        return true;
    } catch (const ProtobufWire::Malformed&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
}

bool isContained(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) return false;
    // "a/b/" ends in an empty component and is refused.
    for (const fs::path& component : fs::path(relative))
        if (component == "." || component == ".." || component.empty()) return false;
    return true;
}

} // namespace tarvish::ModelFiles
