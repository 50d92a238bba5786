/*
 * Maps a kind and a theme to a sound file, starts it on the worker and returns the seconds to wait
 * without waiting itself. A player comes from the cache if possible; otherwise its file is
 * checked, swapped for a padded copy when a lead is wanted, loaded and cached. A failure on that
 * path gives no player, and play then assumes a fixed length instead of reporting an error.
 */
#include "TarvishCore/Audio/Sounds.h"

#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <fmt/format.h>

namespace tarvish {

namespace {

constexpr EnumNames<Sounds::Kind, 3> kindNames{{{
    {Sounds::Kind::start, "start"},
    {Sounds::Kind::stop, "stop"},
    {Sounds::Kind::cancel, "cancel"},
}}};

constexpr double bluetoothLead = 0.3;
constexpr double missingSoundSeconds = 0.35;
constexpr float volume = 0.6f;

} // namespace

Sounds::Sounds(SoundOutput& output, std::filesystem::path resources, std::filesystem::path cache, Executor& server)
    : output_(output), resources_(std::move(resources)), cache_(std::move(cache)), server_(server) {}

std::string_view Sounds::toString(Kind kind) { return kindNames.name(kind); }

double Sounds::play(Kind kind, SoundTheme theme, const OutputMuter::Route& route) {
    const std::string name = std::string(tarvish::toString(theme)) + "-" + std::string(toString(kind));
    const double lead = route.bluetooth && !route.running ? bluetoothLead : 0;
    std::shared_ptr<PlayableSound> sound = player(name, lead);
    if (sound)
        server_.post([sound] {
            sound->stop(); // a sound still playing starts again from the beginning
            sound->play();
        });
    // The lead is not added here, because the padded copy is itself the file that was loaded.
    const double length = sound ? sound->duration() : missingSoundSeconds;
    // A Bluetooth latency of 0.1 s is raised to 0.25 and gives 0.35 s; on another output 0.01 s
    // gives 0.03 s.
    const double routePart = route.bluetooth ? std::max(route.latency, 0.25) + 0.1 : route.latency + 0.02;
    return routePart + length;
}

std::shared_ptr<PlayableSound> Sounds::player(const std::string& name, double lead) {
    // The lead is part of the key, so "@0.0" and "@0.3" players of one sound are held side by
    // side.
    const std::string key = fmt::format("{}@{:.1f}", name, lead);
    if (auto cached = players_.find(key); cached != players_.end()) return cached->second;

    std::filesystem::path file = resources_ / "Sounds" / (name + ".wav");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    if (lead > 0) {
        auto copy = padded(file, lead);
        if (!copy) return nullptr; // nothing is cached, so the next play tries again
        file = *copy;
    }
    std::shared_ptr<PlayableSound> sound = output_.load(file);
    if (!sound) return nullptr;
    sound->setVolume(volume);
    return players_.emplace(key, std::move(sound)).first->second;
}

std::optional<std::filesystem::path> Sounds::padded(const std::filesystem::path& file, double lead) {
    const auto target = cache_ / ("corvane-" + file.stem().string() + "-lead" +
                                  std::to_string(static_cast<long long>(lead * 1000)) + ".wav");
    std::error_code error;
    // An existing copy is taken by its name alone, without reading the source file.
    if (std::filesystem::exists(target, error)) return target;

    auto bytes = Files::read(file);
    auto source = bytes ? WaveFile::decode(*bytes) : std::nullopt;
    if (!source) return std::nullopt;
    WaveFile::Audio copy{source->sampleRate, source->channels, {}};
    // At 48,000 Hz a lead of 0.3 s is 14,400 frames, which for two channels means 28,800 zero
    // samples.
    const auto silentFrames = static_cast<std::size_t>(lead * source->sampleRate);
    copy.samples.reserve(silentFrames * source->channels + source->samples.size());
    copy.samples.assign(silentFrames * source->channels, 0.0f);
    copy.samples.insert(copy.samples.end(), source->samples.begin(), source->samples.end());
    try {
        Files::createPrivateDirectory(cache_);
        Files::writeAtomically(target, WaveFile::encode(copy));
    } catch (const std::exception&) {
        // A copy that cannot be written counts as a missing sound, so the exception never reaches
        // the caller of play.
        return std::nullopt;
    }
    return target;
}

} // namespace tarvish
