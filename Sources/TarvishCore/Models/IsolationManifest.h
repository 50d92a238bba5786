#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvish {

// The voice-isolation model set: installed as one unit into the isolation folder.
struct IsolationManifest {
    struct File {
        std::string name;   // in the isolation folder and under the download location
        std::string sha256; // 64 hexadecimal digits, compared in lower case
        std::int64_t bytes = 0;
    };

    std::string version; // names the download location and folder, and is the completion marker's content
    std::vector<File> files; // the order of checking, copying and downloading

    std::int64_t totalBytes() const;
    // Every file carries a 64-digit digest: the set can be verified, so offered at all.
    bool hasDigests() const;

    // The built-in set "v1", with the digests this build was configured with (none by default).
    static const IsolationManifest& current();
};

} // namespace tarvish
