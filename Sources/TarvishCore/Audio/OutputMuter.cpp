#include "TarvishCore/Audio/OutputMuter.h"

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarvish {

namespace {

std::optional<AudioDeviceRecord> output(AudioHardware& hardware, const std::string& uid) {
    for (auto& device : hardware.devices(AudioDirection::output))
        if (device.uid == uid) return device;
    return std::nullopt;
}

std::optional<AudioDeviceRecord> defaultOutput(AudioHardware& hardware) {
    auto uid = hardware.defaultDevice(AudioDirection::output);
    if (!uid) return std::nullopt;
    return output(hardware, *uid);
}

std::optional<AudioDeviceRecord> outputByID(AudioHardware& hardware, std::uint32_t id) {
    for (auto& device : hardware.devices(AudioDirection::output))
        if (device.id == id) return device;
    return std::nullopt;
}

// Gives `saved` back to the output, each channel its own level while the output has as many channels
// as were saved, else their average on every channel; the log says which, or that the server refused.
void giveBackVolume(AudioHardware& hardware, std::uint32_t id, const std::vector<float>& saved,
                    const std::string& subject) {
    const auto device = outputByID(hardware, id);
    const std::size_t channels = device ? device->channels : 0;
    std::vector<float> levels = saved;
    std::string how;
    if (saved.size() > 1 && saved.size() != channels) {
        double sum = 0;
        for (float level : saved) sum += level;
        levels = {static_cast<float>(sum / static_cast<double>(saved.size()))};
        how = fmt::format(" as the average of its {} saved channels (the output now has {})", saved.size(), channels);
    }
    if (hardware.setVolume(id, levels))
        Log::info("gave back " + subject + how);
    else
        Log::info("could not give back " + subject + ": the audio server refused the levels");
}

// A level as a record holds it: a number within what a server takes (a damaged file may hold any).
bool isLevel(const nlohmann::json& value) {
    return value.is_number() && value.get<double>() >= 0 && value.get<double>() <= AudioHardware::loudestLevel;
}
bool isLevel(const nlohmann::json& record, const char* key) { return record.contains(key) && isLevel(record[key]); }

void removeRecord(const std::filesystem::path& record) {
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
}

// Polls the default output's rate until it passes the test or the time runs out.
struct RateWait {
    AudioHardware& hardware;
    std::function<bool(double)> accept;
    std::function<void(bool)> then;
    Clock& clock;
    Executor& pollOn;
    Executor& mainThread;
    Clock::TimePoint deadline;
    std::unique_ptr<Timer> next;

    static void check(const std::shared_ptr<RateWait>& wait) {
        auto device = defaultOutput(wait->hardware);
        double rate = device && device->sampleRate > 0 ? device->sampleRate : 48000;
        // The test comes before the deadline, so a rate that passes at the last check still counts.
        if (wait->accept(rate)) return wait->finish(false);
        if (wait->clock.now() >= wait->deadline) return wait->finish(true);
        wait->next = wait->clock.schedule(std::chrono::milliseconds(50), false, wait->pollOn, [wait] { check(wait); });
    }

    void finish(bool timedOut) {
        mainThread.post([then = std::move(then), timedOut] { then(timedOut); });
        next.reset();
    }
};

} // namespace

OutputMuter::OutputMuter(AudioHardware& hardware, std::filesystem::path record)
    : hardware_(hardware), record_(std::move(record)) {}

OutputMuter::~OutputMuter() { restore(); }

bool OutputMuter::writeRecord(const Saved& saved) {
    nlohmann::json record = {{"output", saved.deviceUID}};
    if (saved.mute) record["mute"] = *saved.mute;
    if (saved.volume) {
        // The loudest level, as records have always held it, and each channel's.
        record["volume"] = *std::max_element(saved.volume->begin(), saved.volume->end());
        record["channels"] = *saved.volume;
    }
    try {
        Files::createPrivateDirectory(record_.parent_path());
        Files::writeAtomically(record_, record.dump());
        return true;
    } catch (const std::exception& error) {
        // Never silence what a crash could not give back.
        Log::info(std::string("output mute not recorded, leaving the output as it is: ") + error.what());
        return false;
    }
}

void OutputMuter::mute() {
    std::lock_guard guard(lock_);
    if (saved_) return;
    auto device = defaultOutput(hardware_);
    if (!device) return;
    if (device->muted == true) return; // already muted: nothing is saved, so restore leaves it muted

    if (device->muted) {
        Saved saved{device->id, device->uid, false, std::nullopt};
        if (!writeRecord(saved)) return;
        if (hardware_.setMuted(device->id, true)) {
            saved_ = saved;
            watch_ = hardware_.watchOutput(device->id, [this, id = device->id] { muteAgainIfNeeded(id); });
            Log::info("muted the output while dictating");
            return;
        }
    }
    if (!device->volume || !(*device->volume > 0.0f)) return removeRecord(record_);
    // Each channel's own level comes back, so that a balance the user set survives.
    Saved saved{device->id, device->uid, std::nullopt,
                device->channelVolumes.empty() ? std::vector{*device->volume} : device->channelVolumes};
    if (!writeRecord(saved)) return;
    if (!hardware_.setVolume(device->id, {0.0f})) return removeRecord(record_);
    saved_ = saved;
    Log::info("output has no mute control: volume 0 while dictating");
}

void OutputMuter::muteAgainIfNeeded(std::uint32_t device) {
    std::lock_guard guard(lock_);
    if (!saved_ || saved_->device != device || !saved_->mute) return;
    auto current = outputByID(hardware_, device);
    // The volume is left alone: a volume the user set meanwhile is in force once the output is unmuted.
    if (current && current->muted == false && hardware_.setMuted(device, true))
        Log::info("output unmuted while dictating (volume key?): muted again, the new volume applies afterwards");
}

void OutputMuter::restore() {
    std::optional<Saved> saved;
    std::unique_ptr<AudioWatch> watch;
    {
        std::lock_guard guard(lock_);
        if (!saved_) return;
        saved = std::exchange(saved_, std::nullopt);
        watch = std::move(watch_);
    }
    // A notification that arrives meanwhile finds nothing to do.
    watch.reset();
    if (saved->mute) {
        hardware_.setMuted(saved->device, *saved->mute);
        Log::info("unmuted the output");
    }
    if (saved->volume) giveBackVolume(hardware_, saved->device, *saved->volume, "the output volume");
    removeRecord(record_);
}

OutputMuter::Route OutputMuter::currentRoute(AudioHardware& hardware) {
    auto device = defaultOutput(hardware);
    if (!device) return {};
    return {AudioDevices::kind(*device) == AudioDevices::Kind::bluetooth, std::max(device->latency, 0.0),
            device->running};
}

void OutputMuter::whenOutputRate(AudioHardware& hardware, std::function<bool(double)> accept, double timeout,
                                 std::function<void(bool)> then, Clock& clock, Executor& pollOn, Executor& mainThread) {
    auto wait = std::make_shared<RateWait>(RateWait{hardware, std::move(accept), std::move(then), clock, pollOn,
                                                    mainThread,
                                                    clock.now() + std::chrono::duration_cast<Clock::Duration>(
                                                                      std::chrono::duration<double>(timeout)),
                                                    nullptr});
    RateWait::check(wait);
}

void OutputMuter::repair(AudioHardware& hardware, const std::filesystem::path& record) {
    auto text = Files::read(record);
    if (!text) return;
    const auto outputs = hardware.devices(AudioDirection::output);
    if (outputs.empty()) return; // the server is unreachable: the next start tries again
    auto saved = nlohmann::json::parse(*text, nullptr, false);
    if (saved.is_object() && saved.contains("output") && saved["output"].is_string()) {
        auto device = std::find_if(outputs.begin(), outputs.end(),
                                   [&](const auto& candidate) { return candidate.uid == saved["output"]; });
        // Only a silence of the kind this program made is undone.
        if (device != outputs.end() && saved.contains("mute") && saved["mute"].is_boolean() && device->muted == true) {
            hardware.setMuted(device->id, saved["mute"].get<bool>());
            Log::info("unmuted the output that an earlier run left muted");
        }
        if (device != outputs.end() && isLevel(saved, "volume") && device->volume && *device->volume < 0.0001f) {
            std::vector<float> levels{saved["volume"].get<float>()};
            const auto& channels = saved.contains("channels") ? saved["channels"] : nlohmann::json();
            if (channels.is_array() && !channels.empty() &&
                std::all_of(channels.begin(), channels.end(), [](const auto& level) { return isLevel(level); }))
                levels = channels.get<std::vector<float>>();
            giveBackVolume(hardware, device->id, levels, "the output volume that an earlier run left at 0");
        } else if (saved.contains("volume") && !isLevel(saved, "volume")) {
            Log::info("the output volume an earlier run recorded is out of range: left as it is");
        }
    }
    removeRecord(record);
}

} // namespace tarvish
