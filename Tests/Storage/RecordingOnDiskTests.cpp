// A recording kept on disk as it is said: the recorder's samples reach the kept folder on the queue,
// never on the thread that delivers them, every one of them in order, and the file reads as a
// dictation to recognise at every moment, a kill or a torn write included.

#include "TarvishCore/Storage/RecordingOnDisk.h"

#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

HistoryItem entry(const std::string& id) {
    return HistoryItem{id, std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)), "", "", "Editor",
                       "org.example.Editor", 0, 0, "cancelled", std::nullopt, 0};
}

std::vector<float> ramp(std::size_t count, std::size_t from = 0) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = std::sin(static_cast<float>(from + i) * 0.01f) * 0.8f;
    return samples;
}

// The 16-bit values a file holds, from the samples read back (scaled by 32768) or recorded (by 32767).
std::vector<long> stored(const std::vector<float>& samples, float scale) {
    std::vector<long> values;
    for (float sample : samples) values.push_back(std::lround(sample * scale));
    return values;
}

class RecordingOnDiskTest : public ::testing::Test {
protected:
    std::vector<UnfinishedDictations::Dictation> keptNow() { return folder->all(); }
    // A recording begins, kept on disk through `queue`.
    std::unique_ptr<RecordingOnDisk> record(Executor& queue, const std::string& id) {
        auto onDisk = std::make_unique<RecordingOnDisk>(folder, queue, entry(id));
        recorder.setTap(onDisk->tap());
        recorder.startExternal();
        return onDisk;
    }

    testing::TemporaryFolder history;
    std::shared_ptr<UnfinishedDictations> folder = std::make_shared<UnfinishedDictations>(history.path());
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    testing::ManualExecutor mainThread;
    AudioRecorder recorder{hardware, input, mainThread};
};

TEST_F(RecordingOnDiskTest, ReadsAsTheDictationSaidSoFarAtEveryMoment) {
    testing::ManualExecutor queue;
    const auto onDisk = record(queue, "A");
    recorder.appendExternal(ramp(8000));
    EXPECT_FALSE(fs::exists(folder->folder())) << "the thread that delivers the samples never writes";

    queue.runUntilIdle();
    auto kept = keptNow();
    ASSERT_EQ(kept.size(), 1u) << "a kill now leaves the dictation for the next start";
    EXPECT_FALSE(kept[0].recognised);
    EXPECT_EQ(kept[0].item.createdAt, entry("A").createdAt) << "when it was said, for the history's clearing";
    EXPECT_EQ(kept[0].item.appName, "Editor");
    EXPECT_DOUBLE_EQ(kept[0].item.durationSeconds, 0.5);
    EXPECT_EQ(stored(kept[0].samples, 32768), stored(recorder.samples(0), 32767));
    EXPECT_EQ(fs::status(folder->folder()).permissions() & fs::perms::all, Files::ownerOnly);
    for (const char* name : {"A.json", "A.wav"})
        EXPECT_EQ(fs::status(folder->folder() / name).permissions() & fs::perms::all, Files::ownerReadWrite) << name;

    recorder.appendExternal(ramp(4000, 8000));
    queue.runUntilIdle();
    // A write torn inside a sample: what came before it still reads.
    fs::resize_file(folder->recordingOf("A"), fs::file_size(folder->recordingOf("A")) - 1);
    kept = keptNow();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].samples.size(), 11999u);

    recorder.stop();
    onDisk->end();
    recorder.appendExternal(ramp(100)); // after the stop: neither kept nor written
    queue.runUntilIdle();
    kept = keptNow();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].samples.size(), 11999u) << "the closed file names its length";
}

TEST_F(RecordingOnDiskTest, EverySampleTheRecorderKeepsReachesTheFile) {
    SerialQueue queue("test.kept");
    const auto onDisk = record(queue, "B");
    // As an audio callback delivers: runs of about 32 ms from a thread of its own, for a minute.
    std::thread callback([&] {
        for (std::size_t run = 0; run < 1875; ++run) recorder.appendExternal(ramp(512, run * 512));
    });
    callback.join();
    const auto recording = recorder.stop();
    onDisk->end();
    queue.sync([] {});
    const auto kept = keptNow();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(recording.size(), 1875u * 512);
    EXPECT_EQ(stored(kept[0].samples, 32768), stored(recording, 32767));
}

TEST_F(RecordingOnDiskTest, AnAbandonedRecordingWritesNothingMore) {
    testing::ManualExecutor queue;
    const auto onDisk = record(queue, "C");
    recorder.appendExternal(ramp(1600));
    queue.runUntilIdle();
    recorder.appendExternal(ramp(1600));
    onDisk->abandon(); // the quit keeps it whole itself now
    queue.runUntilIdle();
    const auto kept = keptNow();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].samples.size(), 1600u);
}

} // namespace
} // namespace tarvish
