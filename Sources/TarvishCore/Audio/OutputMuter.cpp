#include "TarvishCore/Audio/OutputMuter.h"

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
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
    if (saved->mute) hardware_.setMuted(saved->device, *saved->mute);
    if (saved->volume) hardware_.setVolume(saved->device, *saved->volume);
    removeRecord(record_);
    Log::info("unmuted the output");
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
        if (device != outputs.end() && saved.contains("volume") && saved["volume"].is_number() && device->volume &&
            *device->volume < 0.0001f) {
            std::vector<float> levels{saved["volume"].get<float>()};
            if (saved.contains("channels") && saved["channels"].is_array() && !saved["channels"].empty() &&
                std::all_of(saved["channels"].begin(), saved["channels"].end(), [](const auto& level) { return level.is_number(); }))
                levels = saved["channels"].get<std::vector<float>>();
            hardware.setVolume(device->id, levels);
            Log::info("gave back the output volume that an earlier run left at 0");
        }
    }
    removeRecord(record);
}

} // namespace tarvish
