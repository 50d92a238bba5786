#pragma once

#include "TarvishCore/Storage/HistoryReports.h"

#include <cstdint>

namespace tarvish {

// The space the application's data takes on disk, for the privacy page.
struct StorageUsage {
    HistoryUsage history;
    std::int64_t modelsBytes = 0;
    std::int64_t logsBytes = 0;

    bool operator==(const StorageUsage&) const = default;
};

} // namespace tarvish
