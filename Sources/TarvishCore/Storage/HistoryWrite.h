#pragma once

namespace tarvish {

// What became of one entry handed to the history.
struct HistoryWrite {
    bool stored = false;
    // Not stored because the disk is full: worth writing again once there is room.
    bool noSpace = false;
    // Stored, but without the recording it came with, which the disk could not take.
    bool withoutRecording = false;
    // Stored in this run's temporary history, not yet in the history folder.
    bool temporaryFolder = false;

    bool operator==(const HistoryWrite&) const = default;
};

} // namespace tarvish
