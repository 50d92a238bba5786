#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tarvish {

// A sound file loaded for playing on the default output.
class PlayableSound {
public:
    virtual ~PlayableSound() = default;

    // Seconds.
    virtual double duration() const = 0;
    // Linear gain, 0 to 1, for later plays.
    virtual void setVolume(float volume) = 0;
    // Starts playing from the beginning and returns at once.
    virtual void play() = 0;
    // Ends a play that is still sounding; nothing when none is.
    virtual void stop() = 0;
    // Told, on the audio server's thread, when a play has been heard to its end (not when it was stopped).
    // Sounds that cannot tell ignore it.
    virtual void setOnFinished(std::function<void()> finished) { (void)finished; }
    // Told when a play cannot start or breaks off (no audio server, a stream the server failed): at once
    // from `play` on the caller's thread, or later on the audio server's thread. Sounds that cannot tell
    // ignore it.
    virtual void setOnFailed(std::function<void()> failed) { (void)failed; }
};

// Plays sound files through the audio server. Sounds are loaded once and played any number of times.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Null when the file cannot be read as a sound.
    virtual std::unique_ptr<PlayableSound> load(const std::filesystem::path& file) = 0;
};

SoundOutput& systemSoundOutput();

} // namespace tarvish
