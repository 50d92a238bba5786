#pragma once

#include <cstdint>
#include <vector>

namespace tarvish {

// Lengths of consecutive blocks of about `size` frames covering `total` frames, mirror-symmetric (block
// j and block count - 1 - j are equally long), so that the two directions of a recurrent pass over the
// frames can advance block by block together. Always at least one block; an odd total never gets an
// even number of blocks.
std::vector<std::int64_t> symmetricBlocks(std::int64_t total, std::int64_t size);

} // namespace tarvish
