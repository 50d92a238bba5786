/*
 * Passes samples from the recorder's callback through the queue into a file that is opened at the
 * first write. The tap and the posted tasks share ownership of State, so work still queued stays
 * valid after the RecordingOnDisk is gone. The done flag, set under the lock, is final: once it is
 * set, writes that arrive later return without effect.
 */
#include "TarvishCore/Storage/RecordingOnDisk.h"

#include "TarvishCore/Storage/GrowingRecording.h"
#include "TarvishCore/Support/Log.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvish {

struct RecordingOnDisk::State {
    std::shared_ptr<UnfinishedDictations> folder;
    HistoryItem entry;
    std::mutex lock; // the queue's write, against abandon on another thread
    bool done = false; // abandoned, closed, or the disk failed
    std::optional<GrowingRecording> file;

    void write(std::span<const std::int16_t> samples) {
        std::lock_guard guard(lock);
        if (done) return;
        try {
            // Opened only here, so a dictation without a single run of samples never opens a file.
            if (!file) file.emplace(*folder, entry);
            file->append(samples);
        } catch (const std::exception& error) {
            fail(error);
        }
    }

    void close() {
        std::lock_guard guard(lock);
        // Marks the end even when no file was opened, and makes a second close, or one after
        // abandon, do nothing.
        if (std::exchange(done, true) || !file) return;
        try {
            file->close();
        } catch (const std::exception& error) {
            Log::info(std::string("could not finish the recording on disk: ") + error.what());
        }
        file.reset();
    }

    // What was written stays: should this run end, the next start finishes the recording as far as it got.
    void fail(const std::exception& error) {
        Log::info(std::string("the recording is no longer kept on disk as it is said: ") + error.what());
        // The caller, write, already holds the lock, so it must not be taken again here.
        done = true;
        file.reset();
    }
};

RecordingOnDisk::RecordingOnDisk(std::shared_ptr<UnfinishedDictations> folder, Executor& queue, HistoryItem entry)
    : state_(std::make_shared<State>()), queue_(queue) {
    state_->folder = std::move(folder);
    state_->entry = std::move(entry);
}

AudioRecorder::Tap RecordingOnDisk::tap() const {
    return [state = state_, queue = &queue_](std::span<const std::int16_t> kept) {
        // The span does not own its samples, so they are copied before the callback returns.
        queue->post([state, samples = std::vector<std::int16_t>(kept.begin(), kept.end())] { state->write(samples); });
    };
}

void RecordingOnDisk::end() {
    queue_.post([state = state_] { state->close(); });
}

void RecordingOnDisk::abandon() {
    std::lock_guard guard(state_->lock);
    state_->done = true;
    state_->file.reset();
}

} // namespace tarvish
