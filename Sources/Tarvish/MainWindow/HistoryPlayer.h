#pragma once

#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarvish {

class MainThreadExecutor;
class PlayableSound;
class SoundOutput;

// Plays the recording kept with a history entry, one at a time for the whole application, and tells
// the rows which entry plays and how much of it is left. Main thread only.
class HistoryPlayer final : public QObject {
    Q_OBJECT
public:
    HistoryPlayer(SoundOutput& output, Clock& clock, MainThreadExecutor& main, QObject* parent = nullptr);
    ~HistoryPlayer() override;

    // The application's one player, over the audio server.
    static HistoryPlayer& shared();

    // Plays the recording of entry `id`, or stops when that entry is the one playing.
    void toggle(const std::string& id, const std::filesystem::path& file);
    void stop();
    // Seconds of the recording once known. Until then none, and the file is read off the main thread;
    // `lengthKnown` tells when its length is in (a file that cannot be read is tried again next time).
    std::optional<double> length(const std::filesystem::path& file);

    const std::optional<std::string>& playingID() const { return playingID_; }
    // The entry whose recording could not be played when last asked (no audio server, say); its row says
    // so until the next play.
    const std::optional<std::string>& unplayableID() const { return unplayableID_; }
    // Seconds left of the current playback; keeps its last value once stopped.
    double remaining() const { return remaining_; }

    static constexpr std::chrono::milliseconds tick{250};

signals:
    // `playingID`, `unplayableID` or `remaining` changed.
    void changed();
    // The length of this recording is known now.
    void lengthKnown(const std::filesystem::path& file);

private:
    void refreshRemaining();
    void finished(std::uint64_t playback);
    void failed(std::uint64_t playback);
    void lengthRead(const std::filesystem::path& file, std::optional<double> seconds);

    SoundOutput& output_;
    Clock& clock_;
    MainThreadExecutor& main_;
    std::optional<std::string> playingID_;
    std::optional<std::string> unplayableID_;
    double remaining_ = 0;
    std::unique_ptr<PlayableSound> player_;
    // Counts the playbacks started; an end notice names the one it is about (an address could be reused).
    std::uint64_t playback_ = 0;
    Clock::TimePoint startedAt_;
    std::unique_ptr<Timer> ticker_;
    std::map<std::filesystem::path, double> lengths_;
    std::set<std::filesystem::path> reading_;
    // Carried by the sounds' end notices, which arrive on the audio server's thread, and by the reads
    // of lengths.
    Lifetime lifetime_;
    // The recordings' lengths, read one file at a time.
    SerialQueue lengthReads_{"history.recording-lengths"};
};

} // namespace tarvish
