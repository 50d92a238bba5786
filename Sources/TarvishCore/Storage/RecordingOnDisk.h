#pragma once

#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Executor.h"

#include <memory>

namespace tarvish {

// The recording of the dictation being said, kept on disk as it is said: the recorder's tap copies each
// run of samples and queues it, and `queue` (serial, the kept folder's) writes it into a
// GrowingRecording, begun with the first run. Neither the audio callback nor the caller's thread touches
// the disk. A disk that fails ends the keeping with one line in the log; the recording in memory goes on.
class RecordingOnDisk {
public:
    // `entry`: the dictation as the next start would finish it, were this run to end.
    RecordingOnDisk(std::shared_ptr<UnfinishedDictations> folder, Executor& queue, HistoryItem entry);

    // For AudioRecorder::setTap; `queue` must outlive it.
    AudioRecorder::Tap tap() const;
    // No more samples come: the recording is closed once those queued are written.
    void end();
    // What is still queued is dropped, and nothing more is written: the caller keeps the dictation itself
    // from now on. Waits for a write that is running.
    void abandon();

private:
    struct State;
    std::shared_ptr<State> state_;
    Executor& queue_;
};

} // namespace tarvish
