/*
 * Copies each text into its own heap block, so earlier pointers stay valid when the vector grows.
 */
#include "TarvishCore/ASR/CStrings.h"

#include <cstring>

namespace tarvish {

const char* CStrings::make(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    ptrs_.push_back(std::move(copy));
    return ptrs_.back().get();
}

} // namespace tarvish
