/*
 * Splits a length into near-equal blocks that read the same from both ends.
 */
#include "TarvishCore/Isolation/SymmetricBlocks.h"

#include <algorithm>

namespace tarvish {

std::vector<std::int64_t> symmetricBlocks(std::int64_t total, std::int64_t size) {
    std::int64_t count = std::max<std::int64_t>(1, (total + size - 1) / size);
    if (count % 2 == 0 && total % 2 == 1) ++count;
    std::vector<std::int64_t> blocks(static_cast<std::size_t>(count), total / count);
    // An odd rest occurs only with an odd count, so a middle block exists: total 10, size 4 gives
    // 3, 4, 3.
    const std::int64_t rest = total % count;
    for (std::int64_t j = 0; j < rest / 2; ++j) {
        ++blocks[static_cast<std::size_t>(j)];
        ++blocks[static_cast<std::size_t>(count - 1 - j)];
    }
    if (rest % 2 == 1) ++blocks[static_cast<std::size_t>(count / 2)];
    return blocks;
}

} // namespace tarvish
