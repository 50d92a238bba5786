/*
 * Plays one recording at a time and works out the lengths of recordings in the background.
 * toggle() starts a sound and a ticker, and stop() drops both. Notices from the sound and results
 * of the reads are posted to the main thread through guards of lifetime_, so playback state and
 * the length cache change there alone.
 */
#include "Tarvish/MainWindow/HistoryPlayer.h"

#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>

namespace tarvish {

HistoryPlayer::HistoryPlayer(SoundOutput& output, Clock& clock, MainThreadExecutor& main, QObject* parent)
    : QObject(parent), output_(output), clock_(clock), main_(main) {}

HistoryPlayer::~HistoryPlayer() {
    stop();
    lifetime_.end(); // the reads still queued find the player gone and read nothing
}

HistoryPlayer& HistoryPlayer::shared() {
    static HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), QtMainThreadExecutor::shared());
    return player;
}

void HistoryPlayer::stop() {
    if (player_) player_->stop();
    player_.reset();
    ticker_.reset();
    // Noted before the reset, so that stopping an idle player emits nothing.
    const bool wasPlaying = playingID_.has_value();
    playingID_.reset();
    if (wasPlaying) emit changed();
}

void HistoryPlayer::toggle(const std::string& id, const std::filesystem::path& file) {
    if (playingID_ == id) {
        stop();
        return;
    }
    stop();
    unplayableID_.reset();
    std::unique_ptr<PlayableSound> sound = output_.load(file);
    if (!sound) {
        Log::info("history: could not play the recording");
        unplayableID_ = id;
        emit changed();
        return;
    }
    const std::uint64_t playback = ++playback_;
    // The guard is made here on the main thread; the notice itself only posts it and does not
    // touch the player.
    sound->setOnFinished([ended = lifetime_.guard([this, playback] { finished(playback); }), &main = main_] {
        main.post(ended);
    });
    sound->setOnFailed([ended = lifetime_.guard([this, playback] { failed(playback); }), &main = main_] {
        main.post(ended);
    });
    sound->play();
    player_ = std::move(sound);
    startedAt_ = clock_.now();
    playingID_ = id;
    remaining_ = player_->duration();
    ticker_ = clock_.schedule(tick, true, main_, lifetime_.guard([this] { refreshRemaining(); }));
    emit changed();
}

void HistoryPlayer::refreshRemaining() {
    if (!player_) return;
    const double elapsed = std::chrono::duration<double>(clock_.now() - startedAt_).count();
    // Measured from the start time, not by counting ticks, so late ticks add no error. A 10 s
    // recording seen after 10.2 s shows 0, not -0.2.
    remaining_ = std::max(0.0, player_->duration() - elapsed);
    emit changed();
}

// Only the player on show may end the playback: an older one's late notice is ignored.
void HistoryPlayer::finished(std::uint64_t playback) {
    if (player_ && playback == playback_) stop();
}

void HistoryPlayer::failed(std::uint64_t playback) {
    if (!player_ || playback != playback_) return;
    Log::info("history: the recording's stream could not play");
    // Copied before stop() clears playingID_; the signal from stop() then already finds the entry
    // marked.
    unplayableID_ = playingID_;
    stop();
}

std::optional<double> HistoryPlayer::length(const std::filesystem::path& file) {
    if (auto known = lengths_.find(file); known != lengths_.end()) return known->second;
    // Rows ask again at each refresh; a file already waiting to be read is not queued twice.
    if (!reading_.insert(file).second) return std::nullopt;
    auto read = lifetime_.guard([this, file](std::optional<double> seconds) { lengthRead(file, seconds); });
    lengthReads_.post([file, alive = lifetime_.token(), read, &main = main_] {
        if (!alive) return;
        const auto bytes = Files::read(file);
        const auto audio = bytes ? WaveFile::decode(*bytes) : std::nullopt;
        const std::optional<double> seconds = audio ? std::optional(audio->seconds()) : std::nullopt;
        main.post([read, seconds]() mutable { read(seconds); });
    });
    return std::nullopt;
}

void HistoryPlayer::lengthRead(const std::filesystem::path& file, std::optional<double> seconds) {
    // Removed on failure too, since a file left in the set would never be read again.
    reading_.erase(file);
    if (!seconds) return;
    lengths_[file] = *seconds;
    emit lengthKnown(file);
}

} // namespace tarvish
