#pragma once

#include <cstdint>
#include <filesystem>

namespace tarvish::LeftoverFiles {

// A file or folder that exists only while a piece of work runs (the new file of an atomic write, a
// scratch folder), noted for as long as the registration lives.
class Registration {
public:
    explicit Registration(const std::filesystem::path& path);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::uint64_t ticket_;
};

// Removes every noted file and folder: the last step of a process that ends before its work could finish
// (and its destructors run), so that no half-written export or scratch copy of the history outlives it.
// Any thread.
void removeAll() noexcept;

} // namespace tarvish::LeftoverFiles
