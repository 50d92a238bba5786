#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The application's one link to the software-update framework: decides whether this build updates
// itself at all, starts the framework, mirrors its flags for the views, logs every step of an update
// cycle, and holds back a scheduled update for the status panel when the framework may not show it.
class AppUpdater final : public QObject,
                         private SoftwareUpdate::UpdaterDelegate,
                         private SoftwareUpdate::UserDriverDelegate {
    Q_OBJECT
public:
    using ControllerFactory = std::function<std::unique_ptr<SoftwareUpdate::UpdaterController>(
        SoftwareUpdate::UpdaterDelegate&, SoftwareUpdate::UserDriverDelegate&)>;
    using LogWriter = std::function<void(const std::string&)>;

    // The application's updater over our appcast framework, made on first use.
    static AppUpdater& shared();

    // `info` is the application's information dictionary; `makeController` makes the framework's
    // controller (unstarted) with this object as both delegates.
    AppUpdater(const nlohmann::json& info, const ControllerFactory& makeController, LogWriter log);
    ~AppUpdater() override;

    void start();
    bool isConfigured() const { return isConfigured_; }
    // Why this build does not update itself (no feed key, or installed by a package), or nothing.
    std::optional<std::string> unavailableReason() const;
    bool canCheck() const { return canCheck_; }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    bool automaticallyDownloads() const { return automaticallyDownloads_; }
    bool allowsAutomaticDownloads() const { return allowsAutomaticDownloads_; }
    const std::optional<std::string>& waitingVersion() const { return waitingVersion_; }
    // The download under way, as a fraction of the archive.
    const std::optional<double>& downloadFraction() const { return downloadFraction_; }
    // The version of a verified update that installs when the application quits.
    const std::optional<std::string>& installsAtQuit() const { return installsAtQuit_; }

    void setAutomaticallyChecks(bool on);
    void setAutomaticallyDownloads(bool on);
    // A check the user asked for: nothing while a check cannot start.
    void checkForUpdates();
    // The framework's own check action, for the main menu's item.
    void menuAction();
    // At quit: installs a verified update that waits for it.
    void installPendingUpdate();

    std::function<void()> onShowUpdate;
    std::function<void()> onSessionEnd;

    // After an installed update: starts the new build, which waits for this process to end before it
    // takes the single-instance lock.
    static void relaunchAfterUpdate();

signals:
    // Any of the mirrored flags or the waiting version changed.
    void changed();

private:
    using Item = SoftwareUpdate::Item;
    using Error = SoftwareUpdate::Error;

    void mirror();
    void setWaitingVersion(std::optional<std::string> version);

    std::vector<std::pair<std::string, std::string>> feedParameters(bool sendingSystemProfile) override;
    std::set<std::string> allowedChannels() override;
    void didFindValidUpdate(const Item& item) override;
    void downloadProgressed(const Item& item, std::int64_t received) override;
    void didNotFindUpdate(const Error& error) override;
    void didDownloadUpdate(const Item& item) override;
    void failedToDownloadUpdate(const Item& item, const Error& error) override;
    void didExtractUpdate(const Item& item) override;
    bool willInstallUpdateOnQuit(const Item& item, std::function<void()> installNow) override;
    void willInstallUpdate(const Item& item) override;
    bool shouldRelaunchApplication() override;
    void didAbort(const Error& error) override;
    void didFinishUpdateCycle(const std::optional<Error>& error) override;
    bool supportsGentleScheduledUpdateReminders() override;
    bool shouldHandleShowingScheduledUpdate(const Item& item, bool immediateFocus) override;
    void willHandleShowingUpdate(bool handleShowing, const Item& item, const SoftwareUpdate::State& state) override;
    void didReceiveUserAttention(const Item& item) override;
    void willFinishUpdateSession() override;

    bool isConfigured_ = false;
    bool ownInstallation_ = false;
    bool canCheck_ = false;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    bool allowsAutomaticDownloads_ = false;
    std::optional<std::string> waitingVersion_;
    std::optional<double> downloadFraction_;
    std::optional<std::string> installsAtQuit_;
    LogWriter log_;
    std::unique_ptr<SoftwareUpdate::UpdaterController> controller_;
    std::vector<Observers<>::Subscription> observations_;
    bool started_ = false;
};

} // namespace tarvish
