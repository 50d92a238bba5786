/*
 * Runs the update cycle from a due or requested check to an installed update. runCycle() fetches
 * the feed on the network_ queue; feedArrived() picks a release and downloads it, offers it or
 * holds it in waiting_; download() fetches, verifies and stages the archive on the same queue;
 * downloaded() leaves it in pendingInstall_ for installPendingUpdateAtQuit(). Jobs on the queue
 * hand their results back through onMain() instead of changing the cycle's state themselves.
 * canCheck_ is the gate: it closes when a cycle starts and opens again in endCycle(), unless an
 * update is pending, or when an update is held back.
 */
#include "TarvishCore/Updates/AppcastUpdaterController.h"

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/ScratchFolder.h"
#include "TarvishCore/Support/URL.h"
#include "TarvishCore/Updates/Appcast.h"
#include "TarvishCore/Updates/UpdateArchive.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarvish {

namespace {

constexpr char automaticChecksKey[] = "corvane.updates.automaticChecks";
constexpr char automaticDownloadsKey[] = "corvane.updates.automaticDownloads";
constexpr char lastCheckKey[] = "corvane.updates.lastCheck";

SoftwareUpdate::Error failure(int code, std::string description, std::optional<std::string> underlying = {}) {
    return {SoftwareUpdate::errorDomain, code, std::move(description), std::nullopt, std::move(underlying)};
}

// The feed and archives of one cycle: https only, also after a redirect.
HTTPRequest request(const std::string& url) {
    HTTPRequest request;
    request.url = url;
    request.timeout = std::chrono::minutes(10);
    return request;
}

} // namespace

AppcastUpdaterController::AppcastUpdaterController(SoftwareUpdate::Environment environment,
                                                   SoftwareUpdate::UpdaterDelegate& updaterDelegate,
                                                   SoftwareUpdate::UserDriverDelegate& userDriverDelegate)
    : environment_(std::move(environment)), delegate_(updaterDelegate), userDriver_(userDriverDelegate) {
    feedURL_ = SoftwareUpdate::infoText(environment_.info, SoftwareUpdate::feedURLEntry);
    const auto key = SoftwareUpdate::infoText(environment_.info, SoftwareUpdate::publicKeyEntry);
    // A missing or undecodable key becomes an empty string, which hasValidSignature() refuses for
    // its length, so no archive passes without a proper key.
    if (key) publicKey_ = Base64::decode(*key).value_or("");
    // Without a build entry "0" stands in, and a release with a build above 0 counts as newer.
    runningBuild_ = SoftwareUpdate::infoText(environment_.info, SoftwareUpdate::buildVersionEntry).value_or("0");
    HTTPSession::Configuration configuration;
    configuration.requestTimeout = std::chrono::minutes(10);
    configuration.followRedirects = true;
    configuration.trustedCertificates = environment_.trustedCertificates;
    session_ = HTTPSession::make(configuration);
}

// Steps posted to the main thread must not run on a dead controller. Ending the lifetime first
// also covers those that network_ posts while it finishes its work during destruction.
AppcastUpdaterController::~AppcastUpdaterController() { lifetime_.end(); }

bool AppcastUpdaterController::flag(Flag flag) const {
    switch (flag) {
    case Flag::canCheckForUpdates: return canCheck_;
    case Flag::automaticallyChecks:
        // An unset key counts as true, so checks are on by default; a stored value that is not a
        // boolean compares unequal to true and reads as off.
        return environment_.defaults.object(automaticChecksKey).value_or(true) == true;
    case Flag::automaticallyDownloads: return environment_.defaults.boolean(automaticDownloadsKey);
    case Flag::allowsAutomaticUpdates: return true;
    }
    return false;
}

void AppcastUpdaterController::setAutomaticallyChecks(bool on) {
    if (on == flag(Flag::automaticallyChecks)) return;
    environment_.defaults.set(automaticChecksKey, on);
    // The setting is stored before this because scheduleCheck() reads it back through flag():
    // turned off, the call only drops the timer; turned on, the next check comes a full interval
    // from now.
    if (started_) scheduleCheck(checkInterval);
    observers_[Flag::automaticallyChecks].notify();
}

void AppcastUpdaterController::setAutomaticallyDownloads(bool on) {
    if (on == flag(Flag::automaticallyDownloads)) return;
    environment_.defaults.set(automaticDownloadsKey, on);
    observers_[Flag::automaticallyDownloads].notify();
}

Observers<>::Subscription AppcastUpdaterController::observe(Flag flag, std::function<void()> observer) {
    return observers_[flag].add(std::move(observer));
}

void AppcastUpdaterController::setCanCheck(bool value) {
    if (value == canCheck_) return;
    canCheck_ = value;
    observers_[Flag::canCheckForUpdates].notify();
}

void AppcastUpdaterController::onMain(std::function<void()> step) {
    environment_.mainThread.post(lifetime_.guard(std::move(step)));
}

void AppcastUpdaterController::startUpdater() {
    if (started_) return;
    started_ = true;
    setCanCheck(true);
    const auto lastCheck = environment_.defaults.object(lastCheckKey);
    const auto last = Clock::TimePoint(std::chrono::seconds(
        lastCheck && lastCheck->is_number_integer() ? lastCheck->get<std::int64_t>() : 0));
    // Continues the interval across launches: a check 10 hours ago leaves 14 hours, one 30 hours
    // ago gives -6 hours and is raised to the one-minute minimum. Without a stored time the last
    // check counts as the clock's epoch.
    const auto due = last + checkInterval - environment_.clock.now();
    scheduleCheck(std::max(Clock::Duration(std::chrono::minutes(1)), Clock::Duration(due)));
}

// Replaces the scheduled check; none while automatic checks are off or an update waits for the quit.
void AppcastUpdaterController::scheduleCheck(Clock::Duration delay) {
    nextCheck_.reset();
    if (!flag(Flag::automaticallyChecks) || pendingInstall_) return;
    nextCheck_ = environment_.clock.schedule(delay, false, environment_.mainThread, [this] {
        // A timer that fires during a cycle does nothing; that cycle sets the next check when it
        // ends.
        if (canCheck_) runCycle(false);
    });
}

void AppcastUpdaterController::checkForUpdates() {
    if (!started_ || !canCheck_) return;
    if (waiting_) {
        // The update a scheduled check held back: the user comes to it now.
        const Item item = *waiting_;
        // Cleared before the offer, so that a later request starts a fresh cycle instead of
        // showing this item again.
        waiting_.reset();
        userInitiated_ = true;
        setCanCheck(false);
        userDriver_.didReceiveUserAttention(item);
        userDriver_.willHandleShowingUpdate(true, item, {true});
        offer(item);
        return;
    }
    runCycle(true);
}

void AppcastUpdaterController::runCycle(bool userInitiated) {
    userInitiated_ = userInitiated;
    setCanCheck(false);
    // Stored at the start, so that a check that fails also counts and the next launch does not
    // repeat it at once.
    environment_.defaults.set(lastCheckKey, std::chrono::duration_cast<std::chrono::seconds>(
                                                environment_.clock.now().time_since_epoch()).count());
    if (!feedURL_) return endCycle(failure(SoftwareUpdate::feedUnavailable, L10n::tr("没有设置更新源")), false);
    const auto feed = URL::parse(*feedURL_);
    if (!feed || feed->scheme() != "https")
        return endCycle(failure(SoftwareUpdate::feedUnavailable, L10n::tr("更新源必须使用 https")), false);
    delegate_.feedParameters(false);
    delegate_.allowedChannels();
    network_.post([this, url = *feedURL_] {
        try {
            const HTTPResponse response = session_->send(request(url));
            if (response.status != 200)
                return onMain([this, status = response.status] {
                    feedArrived(std::nullopt, failure(SoftwareUpdate::feedUnavailable,
                                                      L10n::tr("更新源不可用（HTTP %lld）", std::int64_t(status))));
                });
            onMain([this, body = response.body] { feedArrived(body, std::nullopt); });
        } catch (const HTTPError& error) {
            onMain([this, description = error.description()] {
                feedArrived(std::nullopt,
                            failure(SoftwareUpdate::feedUnavailable, L10n::tr("无法读取更新源"), description));
            });
        }
    });
}

// The main-thread half of the check. Callers pass either a body or an error: the code after the
// first line relies on `feed` being set whenever `error` is not.
void AppcastUpdaterController::feedArrived(const std::optional<std::string>& feed, const std::optional<Error>& error) {
    if (error) return endCycle(error, false);
    const auto releases = Appcast::parse(*feed);
    if (!releases) return endCycle(failure(SoftwareUpdate::feedUnavailable, L10n::tr("更新源的内容无法识别")), false);
    const Appcast::Choice choice = Appcast::newestUpdate(*releases, runningBuild_);
    if (!choice.update) {
        Error none = failure(SoftwareUpdate::noUpdateFound, L10n::tr("已是最新版本"));
        none.noUpdateReason =
            choice.runningIsNewest ? SoftwareUpdate::onNewerThanLatestVersion : SoftwareUpdate::onLatestVersion;
        delegate_.didNotFindUpdate(none);
        if (userInitiated_) environment_.userInterface.showNoUpdate();
        // The delegate still hears of an abort, but endCycle() shows no error for this code, since
        // showNoUpdate() has already answered the user.
        return endCycle(none, false);
    }
    delegate_.didFindValidUpdate(*choice.update);
    // With automatic downloads a scheduled check goes on without asking; a check the user started
    // still offers the update first.
    if (!userInitiated_ && flag(Flag::automaticallyDownloads)) return download(*choice.update);
    bool handleShowing = true;
    if (!userInitiated_ && userDriver_.supportsGentleScheduledUpdateReminders())
        handleShowing = userDriver_.shouldHandleShowingScheduledUpdate(
            *choice.update, environment_.userInterface.applicationHasFocus());
    userDriver_.willHandleShowingUpdate(handleShowing, *choice.update, {userInitiated_});
    if (handleShowing) return offer(*choice.update);
    // The cycle ends here rather than in endCycle(), with the gate open so that checkForUpdates()
    // can pick up the held item.
    waiting_ = choice.update;
    delegate_.didFinishUpdateCycle(std::nullopt);
    setCanCheck(true);
    scheduleCheck(checkInterval);
}

void AppcastUpdaterController::offer(const Item& item) {
    // The answer may come after this call has returned, so the callback keeps its own copy of the
    // item and does nothing once the controller is gone. An answer other than install ends the
    // cycle without an error.
    environment_.userInterface.showUpdate(item, lifetime_.guard([this, item](auto choice) {
        if (choice == SoftwareUpdate::UserInterface::Choice::install) return download(item);
        endCycle(std::nullopt, true);
    }));
}

void AppcastUpdaterController::download(const Item& item) {
    // The checks run in a fixed order: size, signature, unpacking, then build number. A failure at
    // one skips the rest, so an archive with a bad signature is never unpacked.
    network_.post([this, item, key = publicKey_, installFolder = environment_.installFolder, running = runningBuild_] {
        std::optional<Error> outcome;
        try {
            ScratchFolder scratch("corvane-update-");
            const auto archive = scratch / "archive";
            {
                Files::Replacement file(archive);
                std::int64_t received = 0;
                int shownPercent = -1;
                session_->receive(request(item.archiveURL), [&](const HTTPResponseHead& head) {
                    if (head.status != 200)
                        throw failure(SoftwareUpdate::downloadFailed,
                                      L10n::tr("下载更新失败（HTTP %lld）", std::int64_t(head.status)));
                }, [&](std::string_view bytes) {
                    received += static_cast<std::int64_t>(bytes.size());
                    // Tested before the write, so that a server that keeps sending cannot fill the
                    // disk: with a length of 1000 and 990 bytes received, a piece of 20 makes 1010
                    // and is refused unwritten.
                    if (received > item.length)
                        throw failure(SoftwareUpdate::downloadFailed, L10n::tr("更新文件比更新源写的大"));
                    Files::writeAll(file.descriptor(), bytes, "update archive");
                    // Each whole percent once, so that a fast download does not flood the main thread.
                    if (const int percent = int(received * 100 / std::max<std::int64_t>(item.length, 1));
                        percent != shownPercent) {
                        // For a length of 123456, 61728 bytes give 50 and are reported; at 62000
                        // the result is still 50 and nothing is posted. A length of 0 is divided
                        // as 1.
                        shownPercent = percent;
                        onMain([this, item, received] { delegate_.downloadProgressed(item, received); });
                    }
                });
                if (received != item.length) throw failure(SoftwareUpdate::downloadFailed, L10n::tr("更新文件不完整"));
                file.commit();
            }
            // Nothing of the archive is looked into before its signature holds.
            if (!UpdateArchive::hasValidSignature(archive, key, item.signature))
                throw failure(SoftwareUpdate::badSignature, L10n::tr("更新文件的签名不对，已丢弃"));
            // Which release is newer is the signed archive's word, not the feed's: a feed that names an
            // old signed release as new cannot roll the installation back.
            const std::string build = UpdateArchive::stage(archive, installFolder);
            // If the feed promises build 230 but the marker says 200 while 210 runs, the update is
            // refused; an equal build is too. stage() has already filled the staging folder by
            // now, hence the discard.
            if (Appcast::compareVersions(build, running) <= 0) {
                UpdateArchive::discardStaged(installFolder);
                throw failure(SoftwareUpdate::notNewer,
                              L10n::tr("更新文件的版本（%@）不比正在运行的版本新，已丢弃", build));
            }
        } catch (const Error& error) {
            // An Error keeps its own code, such as badSignature; the two handlers below turn other
            // failures into downloadFailed, which downloaded() also passes to
            // failedToDownloadUpdate().
            outcome = error;
        } catch (const HTTPError& error) {
            outcome = failure(SoftwareUpdate::downloadFailed, L10n::tr("下载更新失败"), error.description());
        } catch (const std::exception& error) {
            outcome = failure(SoftwareUpdate::downloadFailed, L10n::tr("下载更新失败"), error.what());
        }
        onMain([this, item, outcome] { downloaded(item, outcome); });
    });
}

void AppcastUpdaterController::downloaded(const Item& item, const std::optional<Error>& error) {
    if (error && error->code == SoftwareUpdate::downloadFailed) delegate_.failedToDownloadUpdate(item, *error);
    if (error) {
        // Shown here because endCycle() stays silent when told that a session was shown. A failed
        // download nobody asked for reaches only the delegate.
        if (userInitiated_) environment_.userInterface.showError(error->description);
        return endCycle(error, true);
    }
    delegate_.didDownloadUpdate(item);
    delegate_.didExtractUpdate(item);
    // Set before the delegate is asked, because it may run the callback at once and
    // installPendingUpdateAtQuit() does nothing without a pending item.
    pendingInstall_ = item;
    const bool installNow = delegate_.willInstallUpdateOnQuit(item, lifetime_.guard([this] { installPendingUpdateAtQuit(); }));
    // If the callback has already installed the update, this call finds nothing pending.
    // endCycle() must come after it, as it opens the gate only when nothing is left to install.
    if (installNow) installPendingUpdateAtQuit();
    endCycle(std::nullopt, true);
}

void AppcastUpdaterController::endCycle(const std::optional<Error>& error, bool sessionShown) {
    if (error) {
        if (userInitiated_ && error->code != SoftwareUpdate::noUpdateFound && !sessionShown)
            environment_.userInterface.showError(error->description);
        delegate_.didAbort(*error);
    }
    delegate_.didFinishUpdateCycle(error);
    if (sessionShown) userDriver_.willFinishUpdateSession();
    // A new cycle would unpack into the folder of the update that waits for the quit.
    setCanCheck(!pendingInstall_);
    scheduleCheck(checkInterval);
}

void AppcastUpdaterController::installPendingUpdateAtQuit() {
    if (!pendingInstall_) return;
    const Item item = *pendingInstall_;
    // Cleared before the attempt, so that the quit and the delegate's callback cannot both
    // install; a failed install is reported and the item is not kept for another try.
    pendingInstall_.reset();
    delegate_.willInstallUpdate(item);
    try {
        UpdateArchive::install(environment_.installFolder);
    } catch (const Error& error) {
        delegate_.didAbort(error);
        return;
    }
    if (delegate_.shouldRelaunchApplication() && environment_.relaunch) environment_.relaunch();
}

bool AppcastUpdaterController::ownsInstallation() const {
    // UpdateArchive::install() demands the same marker, so a folder without it is neither claimed
    // here nor replaced there.
    return UpdateArchive::markedBuild(environment_.installFolder).has_value();
}

std::unique_ptr<SoftwareUpdate::UpdaterController> SoftwareUpdate::makeStandardUpdaterController(
    Environment environment, UpdaterDelegate& updaterDelegate, UserDriverDelegate& userDriverDelegate) {
    // Both delegates are kept by reference and must outlive the controller.
    return std::make_unique<AppcastUpdaterController>(std::move(environment), updaterDelegate, userDriverDelegate);
}

} // namespace tarvish
