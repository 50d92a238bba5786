#include "TarvishCore/Models/IsolationManifest.h"

#include <numeric>

namespace tarvish {

std::int64_t IsolationManifest::totalBytes() const {
    return std::accumulate(files.begin(), files.end(), std::int64_t{0},
                           [](std::int64_t sum, const File& file) { return sum + file.bytes; });
}

// The published digests of these files are not known to this build: an empty digest never matches a
// computed one, so no copy or download of the set passes verification until the real digests are
// pinned here.
const IsolationManifest& IsolationManifest::current() {
    static const IsolationManifest manifest{"v1",
                                            {{"campp_wav.onnx", "", 29'907'091},
                                             {"ps4_speaker.onnx", "", 26'023'992},
                                             {"ps4_extract.safetensors", "", 85'651'536}}};
    return manifest;
}

} // namespace tarvish
