#pragma once

#include "TarvishCore/Storage/UnfinishedDictations.h"

#include <cstdint>
#include <span>

namespace tarvish {

// A recording kept among the unfinished dictations while it is still said: its entry is written first,
// then "<id>.wav" grows by each append. Until it is closed the file's header names the largest length,
// so that at every moment, a kill included, the file reads as every sample appended so far (a torn last
// sample at most cut off). 16 kHz mono, 16-bit PCM, as the recorder keeps its samples. Not thread-safe.
class GrowingRecording {
public:
    // Writes the entry (a dictation still to be recognised) and begins its recording, 0600. Throws
    // std::system_error.
    GrowingRecording(UnfinishedDictations& folder, const HistoryItem& entry);
    ~GrowingRecording();
    GrowingRecording(const GrowingRecording&) = delete;
    GrowingRecording& operator=(const GrowingRecording&) = delete;

    // Throws std::system_error; what was appended before stays readable.
    void append(std::span<const std::int16_t> samples);
    // The header names the real length, and the file is closed. Throws std::system_error.
    void close();

private:
    int fd_ = -1;
    std::uint64_t dataBytes_ = 0;
};

} // namespace tarvish
