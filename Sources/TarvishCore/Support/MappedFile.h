#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tarvish {

// A whole file mapped read-only into memory, so that large model files are read in place instead of
// being copied. The bytes stay valid for the life of the object.
class MappedFile {
public:
    // Throws std::system_error when the file cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace tarvish
