/*
 * Stands between the update controller and the interface. It passes commands on to the controller,
 * and as the controller's delegate turns its callbacks into log lines and a small set of cached
 * values: four flags, the download's fraction, the version that waits for attention and the one
 * that installs at quit. When a cached value changes it emits one general signal, and listeners
 * read the values again. Whether this build updates itself is settled at construction, and start()
 * does nothing in a build that does not.
 */
#include "Tarvish/Shell/AppUpdater.h"

#include "Tarvish/Shell/BundleInfo.h"
#include "Tarvish/Shell/Relaunch.h"
#include "Tarvish/Platform/QtUpdateWindows.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/URL.h"

#include <algorithm>


namespace tarvish {

namespace {

using Flag = SoftwareUpdate::Updater::Flag;

const char* onOff(bool on) { return on ? "on" : "off"; }
const char* trueFalse(bool value) { return value ? "true" : "false"; }

std::string versionText(const SoftwareUpdate::Item& item) {
    return item.displayVersion + " (" + item.buildVersion + ")";
}

} // namespace

AppUpdater& AppUpdater::shared() {
    // Made before the updater, so at exit it is destroyed after it: the controller holds a
    // reference to these windows.
    static QtUpdateWindows windows;
    static AppUpdater updater(BundleInfo::main(), [](auto& updaterDelegate, auto& userDriverDelegate) {
        return SoftwareUpdate::makeStandardUpdaterController(
            {BundleInfo::main(), BundleInfo::installFolder(), UserDefaults::standard(), QtMainThreadExecutor::shared(),
             SystemClock::shared(), windows, std::nullopt, relaunchAfterUpdate},
            updaterDelegate, userDriverDelegate);
    }, [](const std::string& line) { Log::info(line); });
    return updater;
}

AppUpdater::AppUpdater(const nlohmann::json& info, const ControllerFactory& makeController, LogWriter log)
    : log_(std::move(log)) {
    // The build counts as configured only with a key that decodes to exactly 32 bytes and a feed
    // address that parses. A missing entry, broken Base64 or a key of 31 bytes all give false.
    const auto key = SoftwareUpdate::infoText(info, SoftwareUpdate::publicKeyEntry);
    const auto decoded = key ? Base64::decode(*key) : std::nullopt;
    const auto feed = SoftwareUpdate::infoText(info, SoftwareUpdate::feedURLEntry);
    isConfigured_ = decoded && decoded->size() == 32 && feed && URL::parse(*feed);
    // The controller gets this object as both of its delegates and is made even in an unconfigured
    // build, so the methods below can use it without a null test.
    controller_ = makeController(*this, *this);
    ownInstallation_ = controller_->ownsInstallation();
    auto& updater = controller_->updater();
    for (Flag flag : {Flag::canCheckForUpdates, Flag::automaticallyChecks, Flag::automaticallyDownloads,
                      Flag::allowsAutomaticUpdates})
        observations_.push_back(updater.observe(flag, [this] { mirror(); }));
    // Takes over the values the flags hold already, so the getters are right before the first
    // change.
    mirror();
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::relaunchAfterUpdate() {
    if (const auto problem = relaunchApplication()) Log::info("updates: could not start the new build: " + *problem);
}

// Tests in the same order as start(), so the reason on screen matches the one in the log: a
// development build is named as such even when it also sits outside its own folder.
std::optional<std::string> AppUpdater::unavailableReason() const {
    if (!isConfigured_) return L10n::tr("这个版本是开发版本，不会检查更新。");
    if (!ownInstallation_) return L10n::tr("这份Corvane由软件包管理器安装，更新也从软件包管理器获得。");
    return std::nullopt;
}

// The observers of all four flags end here. The new values are all stored before the signal goes
// out, so a listener does not see a mix of old and new, and a call that changes nothing stays
// silent.
void AppUpdater::mirror() {
    auto& updater = controller_->updater();
    const bool canCheck = updater.flag(Flag::canCheckForUpdates);
    const bool checks = updater.flag(Flag::automaticallyChecks);
    const bool downloads = updater.flag(Flag::automaticallyDownloads);
    const bool allows = updater.flag(Flag::allowsAutomaticUpdates);
    if (canCheck == canCheck_ && checks == automaticallyChecks_ && downloads == automaticallyDownloads_ &&
        allows == allowsAutomaticDownloads_)
        return;
    canCheck_ = canCheck;
    automaticallyChecks_ = checks;
    automaticallyDownloads_ = downloads;
    allowsAutomaticDownloads_ = allows;
    emit changed();
}

void AppUpdater::setWaitingVersion(std::optional<std::string> version) {
    // Clearing twice, as attention followed by the end of the session does, emits a single signal.
    if (version == waitingVersion_) return;
    waitingVersion_ = std::move(version);
    emit changed();
}

// Starts the controller at most once. A refused start leaves started_ false, so another call
// checks and logs again.
void AppUpdater::start() {
    if (started_) return;
    if (!isConfigured_) {
        log_(std::string("updates: off (this build has no ") + SoftwareUpdate::publicKeyEntry + ")");
        return;
    }
    if (!ownInstallation_) {
        log_("updates: off (not Corvane's own installation folder; updates come from the package manager)");
        return;
    }
    started_ = true;
    controller_->startUpdater();
    auto& updater = controller_->updater();
    log_("updates: started, feed " + updater.feedURL().value_or("?") + ", auto check " +
         trueFalse(updater.flag(Flag::automaticallyChecks)) + ", auto install " +
         trueFalse(updater.flag(Flag::automaticallyDownloads)));
}

// Only passes the wish on; the cached value follows through the flag's observer and mirror().
void AppUpdater::setAutomaticallyChecks(bool on) {
    controller_->updater().setAutomaticallyChecks(on);
    log_(std::string("updates: automatic checks ") + onOff(on));
}

void AppUpdater::setAutomaticallyDownloads(bool on) {
    controller_->updater().setAutomaticallyDownloads(on);
    log_(std::string("updates: automatic install ") + onOff(on));
}

// The panel's way in, which does nothing while the cached flag forbids a check. The main menu
// calls menuAction() directly and leaves the decision to the controller.
void AppUpdater::checkForUpdates() {
    if (!canCheck_) return;
    menuAction();
}

void AppUpdater::menuAction() { controller_->checkForUpdates(); }

// Called by the shell as the last step of its quit.
void AppUpdater::installPendingUpdate() { controller_->installPendingUpdateAtQuit(); }

std::vector<std::pair<std::string, std::string>> AppUpdater::feedParameters(bool) { return {}; }

std::set<std::string> AppUpdater::allowedChannels() { return {}; }

void AppUpdater::didFindValidUpdate(const Item& item) { log_("updates: found " + versionText(item)); }

void AppUpdater::didNotFindUpdate(const Error& error) {
    // A numbered reason is preferred; the description stands in when there is none.
    const std::string reason =
        error.noUpdateReason ? "reason " + std::to_string(*error.noUpdateReason) : error.description;
    log_("updates: no update (" + reason + ")");
}

void AppUpdater::downloadProgressed(const Item& item, std::int64_t received) {
    // 50 of 200 bytes give 0.25. An unknown length counts as 0 instead of dividing by zero, and a
    // server that sends more than announced stays at 1.
    downloadFraction_ = item.length > 0 ? std::clamp(double(received) / double(item.length), 0.0, 1.0) : 0.0;
    emit changed();
}

void AppUpdater::didDownloadUpdate(const Item& item) {
    log_("updates: downloaded " + versionText(item));
    // Empty means that no download runs, which takes the percent off the settings page; 0.0 would
    // show as a download at its start.
    downloadFraction_.reset();
    emit changed();
}

void AppUpdater::failedToDownloadUpdate(const Item& item, const Error& error) {
    log_("updates: download of " + versionText(item) + " failed: " + error.description);
    downloadFraction_.reset();
    emit changed();
}

void AppUpdater::didExtractUpdate(const Item& item) {
    log_("updates: " + versionText(item) + " handed to the installer (it checks the signature, then unpacks)");
}

// Records the version for the settings page and answers false. The handler is not kept; the
// install is asked for through installPendingUpdate() when the application quits.
bool AppUpdater::willInstallUpdateOnQuit(const Item& item, std::function<void()>) {
    log_("updates: " + versionText(item) + " verified, installs when Corvane quits");
    installsAtQuit_ = item.displayVersion;
    emit changed();
    return false;
}

void AppUpdater::willInstallUpdate(const Item& item) { log_("updates: installing " + versionText(item)); }

bool AppUpdater::shouldRelaunchApplication() { return true; }

// The fraction is cleared before the early return, so no ending leaves a stale percent behind.
void AppUpdater::didAbort(const Error& error) {
    // A download that stopped on a later step (its signature, its build) is over too.
    if (downloadFraction_) {
        downloadFraction_.reset();
        emit changed();
    }
    // Finding nothing new is an ordinary outcome, and didNotFindUpdate() has its own log line for
    // it.
    if (error.domain == SoftwareUpdate::errorDomain && error.code == SoftwareUpdate::noUpdateFound) return;
    std::string line = "updates: stopped: " + error.domain + " " + std::to_string(error.code) + " " + error.description;
    if (error.underlyingDescription) line += " (" + *error.underlyingDescription + ")";
    log_(line);
}

void AppUpdater::didFinishUpdateCycle(const std::optional<Error>&) {}

bool AppUpdater::supportsGentleScheduledUpdateReminders() { return true; }

bool AppUpdater::shouldHandleShowingScheduledUpdate(const Item&, bool immediateFocus) { return immediateFocus; }

// Has two outcomes: an update that is shown now triggers the hook, if one is set, while one that
// is not becomes the waiting version. That version stays until the user attends to it or the
// session ends.
void AppUpdater::willHandleShowingUpdate(bool handleShowing, const Item& item, const SoftwareUpdate::State& state) {
    if (handleShowing) {
        log_("updates: offering " + versionText(item) + (state.userInitiated ? " (asked)" : ""));
        if (onShowUpdate) onShowUpdate();
        return;
    }
    log_("updates: " + versionText(item) + " waiting in the menu bar panel");
    setWaitingVersion(item.displayVersion);
}

void AppUpdater::didReceiveUserAttention(const Item&) { setWaitingVersion(std::nullopt); }

void AppUpdater::willFinishUpdateSession() {
    // Cleared before the hook runs, so the hook finds no version waiting any more.
    setWaitingVersion(std::nullopt);
    if (onSessionEnd) onSessionEnd();
}

} // namespace tarvish
