#pragma once

#include "TarvishCore/Storage/HistoryReports.h"
#include "TarvishCore/Support/Lifetime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class AppModel;

// The storage rows of the privacy page without their view: how much room the history, the recordings,
// the speech models and the log take, and the clean-now button with the note of its last run.
// Main thread only.
class StorageUsageRowModel {
public:
    explicit StorageUsageRowModel(AppModel& app);
    ~StorageUsageRowModel();

    // When the rows come into view: the figures are measured afresh.
    void appeared();
    // The three lines of the figures row; none until the model has measured once (a progress
    // indicator shows instead).
    std::optional<std::vector<std::string>> figures() const;

    bool cleaning() const { return cleaning_; }
    std::string cleanTitle() const;
    const std::optional<std::string>& note() const { return note_; }
    // One forced maintenance pass; the button stays disabled until it ends.
    void cleanNow();

    // The note of a finished pass.
    static std::string note(const HistoryMaintenanceReport& report);

    // Told when `cleaning` or the note changed.
    std::function<void()> onChange;

private:
    AppModel& app_;
    bool cleaning_ = false;
    std::optional<std::string> note_;
    Lifetime lifetime_;
};

} // namespace tarvish
