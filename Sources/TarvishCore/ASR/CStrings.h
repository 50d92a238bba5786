#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace tarvish {

// Keeps the C strings of one foreign configuration record alive until the call that reads the record
// has returned; the library keeps its own copies.
class CStrings {
public:
    // A NUL-terminated copy of `text`, owned by this object.
    const char* make(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> ptrs_;
};

} // namespace tarvish
