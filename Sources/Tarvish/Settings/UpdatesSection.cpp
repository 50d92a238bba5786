#include "Tarvish/Settings/UpdatesSection.h"

#include "Tarvish/Shell/AppUpdater.h"
#include "TarvishCore/Platform/SoftwareUpdate.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::UpdatesSection {

Flags Flags::of(const AppUpdater& updater) {
    return {updater.isConfigured(), updater.automaticallyChecks(), updater.automaticallyDownloads(),
            updater.allowsAutomaticDownloads(), updater.canCheck()};
}

State state(const Flags& flags) {
    return {.checksEnabled = flags.isConfigured,
            .downloadsEnabled = flags.isConfigured && flags.allowsAutomaticDownloads,
            .showsDevelopmentNote = !flags.isConfigured,
            .checkEnabled = flags.canCheck};
}

std::string version(const nlohmann::json& info) {
    const auto entry = [&](const char* name) { return SoftwareUpdate::infoText(info, name).value_or("?"); };
    return entry(SoftwareUpdate::displayVersionEntry) + " (" + entry(SoftwareUpdate::buildVersionEntry) + ")";
}

std::string versionLine(const nlohmann::json& info) { return L10n::tr("当前版本 %@", version(info)); }

} // namespace tarvish::UpdatesSection
