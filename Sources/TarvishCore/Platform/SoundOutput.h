#pragma once

#include <filesystem>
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
