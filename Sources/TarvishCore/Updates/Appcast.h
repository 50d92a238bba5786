#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The update feed: a JSON document listing the releases,
//   {"releases": [{"version": "2.1", "build": "210", "archive": "https://…/Corvane-2.1.tar.gz",
//                  "length": 123456, "signature": "<base64 Ed25519 signature of the archive>"}]}
namespace tarvish::Appcast {

// The releases of a feed; entries that lack a field, or whose archive is not https, are skipped.
// Nothing when the text is not a feed.
std::optional<std::vector<SoftwareUpdate::Item>> parse(std::string_view text);

// Orders build versions: dotted numbers compare number by number ("10" after "9"); other parts as text.
int compareVersions(std::string_view left, std::string_view right);

struct Choice {
    std::optional<SoftwareUpdate::Item> update;
    // Without an update: whether the running build is newer than every release.
    bool runningIsNewest = false;
};

// The newest release whose build is newer than `runningBuild`; an older release is never offered.
Choice newestUpdate(const std::vector<SoftwareUpdate::Item>& releases, std::string_view runningBuild);

} // namespace tarvish::Appcast
