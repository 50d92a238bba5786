/*
 * Brings over what earlier identities left behind, in two independent passes over the same list of
 * sources. run() skips a source without folders, ends its running application, moves the folders,
 * then copies the preferences, collecting fragments for one log line. migrateSecrets() copies
 * keychain items and is held back by a defaults flag, whereas run() has no flag and goes by the
 * folders it finds.
 */
#include "Tarvish/Shell/LegacyMigration.h"

#include "TarvishCore/Platform/ApplicationProcess.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Storage/LegacyData.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tarvish::LegacyMigration {

namespace {

namespace fs = std::filesystem;
using LegacyData::Source;

const std::string secretsFlag = std::string(AppName::keyPrefix) + "migration.secrets.v1";

// Asks every running process of the former application to quit and waits until all have ended.
bool quit(const Source& source) {
    // The list is taken once: a process started after this point is neither asked to quit nor
    // waited for.
    const auto running = ApplicationProcess::withBundleIdentifier(source.bundleID);
    for (const auto& application : running) application.terminate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each sleep of 100 ms, so a quick quit costs little of the 5 seconds and
        // an empty list succeeds at once.
        if (std::all_of(running.begin(), running.end(), [](const auto& app) { return app.hasEnded(); })) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Only an identity whose folders are still there has anything left to bring over.
bool hasFolders(const StandardFolders& folders, const Source& source) {
    // With an error_code, exists() answers false instead of throwing, so a folder that cannot be
    // examined counts as absent.
    std::error_code error;
    return fs::exists(folders.supportFolder(source.folder), error) ||
           fs::exists(folders.logsFolder(source.folder), error);
}

// The source's preferences that the current domain lacks, stored there; returns how many.
std::size_t copyPreferences(const Source& source) {
    UserDefaults& current = UserDefaults::standard();
    const nlohmann::json wanted = LegacyData::preferences(UserDefaults::domain(source.bundleID)->dictionary(),
                                                          source, current.dictionary(), TarvishSettings::key);
    for (const auto& [key, value] : wanted.items()) current.set(key, value);
    return wanted.size();
}

} // namespace

void run() {
    const StandardFolders& folders = StandardFolders::current();
    // Without both target folders nothing is done, and the preferences are not copied either.
    if (folders.applicationSupport.empty() || folders.logs.empty()) return;
    std::vector<std::string> fragments;
    for (const Source& source : Source::all()) {
        if (!hasFolders(folders, source)) continue;
        if (!ApplicationProcess::withBundleIdentifier(source.bundleID).empty()) {
            // A source still running after the wait is left whole, preferences included. Its
            // folders stay, so hasFolders() picks it up again at the next launch.
            if (!quit(source)) {
                fragments.push_back(source.name + " still running, its data moves next launch");
                continue;
            }
            fragments.push_back("asked " + source.name + " to quit");
        }
        for (std::string& fragment : LegacyData::moveFolders(source, folders.applicationSupport, folders.logs,
                                                             AppName::folder, AppName::logFile))
            fragments.push_back(std::move(fragment));
        // The preferences belong in the same pass as the move: once the folders are gone,
        // hasFolders() skips this source for good.
        if (const std::size_t copied = copyPreferences(source); copied > 0)
            fragments.push_back(fmt::format("{} preferences from {}", copied, source.bundleID));
    }
    if (!fragments.empty()) Log::info(fmt::format("migrated from earlier names: {}", fmt::join(fragments, "; ")));
}

void migrateSecrets() {
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean(secretsFlag)) return;
    // Folders are not tested here, since run() may have moved them already while the keychain
    // items are still to be copied.
    for (const Source& source : Source::all()) {
        const LegacyData::SecretsReport report =
            LegacyData::copySecrets(source.bundleID, AppName::bundleID, Secrets::accounts(), source.keychainPrompt);
        if (report.total() > 0)
            Log::info(fmt::format("migrated Keychain items from {}: {} copied, {} already there, {} not readable",
                                  source.bundleID, report.copied, report.kept, report.failed));
    }
    // Cut short by the quit: tried again at the next start.
    if (Keychain::StopScope::current().stop_requested()) return;
    // Once per account, even when items failed: a prompt the user refused is not shown again.
    defaults.set(secretsFlag, true);
}

} // namespace tarvish::LegacyMigration
