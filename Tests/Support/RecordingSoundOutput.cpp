/*
 * Reads a WAVE file, notes the load and returns a sound that writes a line of text for each
 * volume, play and stop call instead of being heard. The sounds append to the event list of the
 * output that loaded them, so the lines of several sounds stand in call order.
 */
#include "Support/RecordingSoundOutput.h"

#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Support/Files.h"

#include <fmt/format.h>

namespace tarvish::testing {

namespace {

class RecordedSound final : public PlayableSound {
public:
    RecordedSound(std::vector<std::string>& events, std::string name, double duration)
        : events_(events), name_(std::move(name)), duration_(duration) {}

    double duration() const override { return duration_; }
    void setVolume(float volume) override { events_.push_back(fmt::format("volume {} {:.1f}", name_, volume)); }
    void play() override { events_.push_back("play " + name_); }
    void stop() override { events_.push_back("stop " + name_); }

private:
    // Refers to the list inside the RecordingSoundOutput, which therefore has to outlive its
    // sounds.
    std::vector<std::string>& events_;
    std::string name_;
    double duration_;
};

} // namespace

std::unique_ptr<PlayableSound> RecordingSoundOutput::load(const std::filesystem::path& file) {
    auto bytes = Files::read(file);
    auto audio = bytes ? WaveFile::decode(*bytes) : std::nullopt;
    // An unreadable file and one that does not decode both end here, before any event is recorded.
    if (!audio) return nullptr;
    const std::string name = file.filename().string();
    events.push_back("load " + name);
    return std::make_unique<RecordedSound>(events, name, audio->seconds());
}

} // namespace tarvish::testing
