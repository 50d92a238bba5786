#include "TarvishCore/Models/IsolationManifest.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace tarvish {

std::int64_t IsolationManifest::totalBytes() const {
    return std::accumulate(files.begin(), files.end(), std::int64_t{0},
                           [](std::int64_t sum, const File& file) { return sum + file.bytes; });
}

bool IsolationManifest::hasDigests() const {
    return std::all_of(files.begin(), files.end(), [](const File& file) {
        return file.sha256.size() == 64 && std::all_of(file.sha256.begin(), file.sha256.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) != 0;
               });
    });
}

// The digests of the published files are build configuration (see README): without them the set is
// not offered, rather than downloaded and then always refused.
const IsolationManifest& IsolationManifest::current() {
    static const IsolationManifest manifest{"v1",
                                            {{"campp_wav.onnx", CORVANE_ISOLATION_SHA256_CAMPP, 29'907'091},
                                             {"ps4_speaker.onnx", CORVANE_ISOLATION_SHA256_SPEAKER, 26'023'992},
                                             {"ps4_extract.safetensors", CORVANE_ISOLATION_SHA256_EXTRACT,
                                              85'651'536}}};
    return manifest;
}

} // namespace tarvish
