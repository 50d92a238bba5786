#pragma once

#include <exception>
#include <string>

namespace tarvish {

// What the interface shows of a failed model download.
struct DownloadFailure {
    std::string message; // localised sentence for the user
    bool offline = false; // a network-level failure: the download restarts itself when the network returns
    std::string detail;   // ModelManager::describe of the error, for the log

    explicit DownloadFailure(const std::exception_ptr& error);

    bool operator==(const DownloadFailure&) const = default;
};

} // namespace tarvish
