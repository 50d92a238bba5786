/*
 * Turns the updater's state into what the updates section shows, in two steps: a snapshot of plain
 * values, then the switches, note and progress line worked out from that snapshot alone. Separate
 * helpers build the version label from the information dictionary.
 */
#include "Tarvish/Settings/UpdatesSection.h"

#include "Tarvish/Shell/AppUpdater.h"
#include "TarvishCore/Platform/SoftwareUpdate.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::UpdatesSection {

Flags Flags::of(const AppUpdater& updater) {
    // Filled by position, so the order here must follow the order of the fields in Flags.
    return {updater.automaticallyChecks(), updater.automaticallyDownloads(), updater.allowsAutomaticDownloads(),
            updater.canCheck(),            updater.unavailableReason(),      updater.downloadFraction(),
            updater.installsAtQuit()};
}

State state(const Flags& flags) {
    const bool updates = !flags.unavailableReason;
    std::optional<std::string> progress;
    // A running download wins over an update that waits for the quit. The cast cuts the fraction
    // off: 0.427 shows as 42.
    if (flags.downloadFraction)
        progress = L10n::tr("正在下载更新… %lld%", std::int64_t(*flags.downloadFraction * 100));
    else if (flags.installsAtQuit)
        progress = L10n::tr("Corvane %@ 已下载并通过校验，退出Corvane时安装。", *flags.installsAtQuit);
    return {.checksEnabled = updates,
            .downloadsEnabled = updates && flags.allowsAutomaticDownloads,
            .checkEnabled = updates && flags.canCheck,
            .note = flags.unavailableReason,
            .progress = progress};
}

std::string version(const nlohmann::json& info) {
    const auto entry = [&](const char* name) { return SoftwareUpdate::infoText(info, name).value_or("?"); };
    return entry(SoftwareUpdate::displayVersionEntry) + " (" + entry(SoftwareUpdate::buildVersionEntry) + ")";
}

std::string versionLine(const nlohmann::json& info) { return L10n::tr("当前版本 %@", version(info)); }

} // namespace tarvish::UpdatesSection
