#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class HTTPSession;
class ScratchFolder;

// The appcast framework's controller. One update cycle at a time: the feed and the archive are
// fetched on a queue of its own, every step after that is decided on the main thread.
class AppcastUpdaterController final : public SoftwareUpdate::UpdaterController, private SoftwareUpdate::Updater {
public:
    AppcastUpdaterController(SoftwareUpdate::Environment environment, SoftwareUpdate::UpdaterDelegate& updaterDelegate,
                             SoftwareUpdate::UserDriverDelegate& userDriverDelegate);
    ~AppcastUpdaterController() override;

    void startUpdater() override;
    SoftwareUpdate::Updater& updater() override { return *this; }
    void checkForUpdates() override;
    void installPendingUpdateAtQuit() override;
    bool ownsInstallation() const override;

    // Between scheduled checks.
    static constexpr std::chrono::hours checkInterval{24};

private:
    using Flag = SoftwareUpdate::Updater::Flag;
    using Item = SoftwareUpdate::Item;
    using Error = SoftwareUpdate::Error;

    bool flag(Flag flag) const override;
    void setAutomaticallyChecks(bool on) override;
    void setAutomaticallyDownloads(bool on) override;
    std::optional<std::string> feedURL() const override { return feedURL_; }
    Observers<>::Subscription observe(Flag flag, std::function<void()> observer) override;

    void setCanCheck(bool value);
    void scheduleCheck(Clock::Duration delay);
    void runCycle(bool userInitiated);
    void feedArrived(const std::optional<std::string>& feed, const std::optional<Error>& failure);
    void offer(const Item& item);
    void download(const Item& item);
    void downloaded(const Item& item, const std::optional<Error>& failure);
    // Ends the cycle; `sessionShown` when the framework's window took part in it.
    void endCycle(const std::optional<Error>& error, bool sessionShown);
    // Runs `step` on the main thread later, unless the controller is gone by then.
    void onMain(std::function<void()> step);

    SoftwareUpdate::Environment environment_;
    SoftwareUpdate::UpdaterDelegate& delegate_;
    SoftwareUpdate::UserDriverDelegate& userDriver_;
    std::optional<std::string> feedURL_;
    std::string publicKey_;
    std::string runningBuild_;
    bool started_ = false;
    bool canCheck_ = false;
    bool userInitiated_ = false;
    // A found update that a scheduled check left for the user to attend to.
    std::optional<Item> waiting_;
    // A verified, unpacked update that installs when the application quits; no cycle runs meanwhile.
    std::optional<Item> pendingInstall_;
    std::map<Flag, Observers<>> observers_;
    std::unique_ptr<Timer> nextCheck_;
    std::shared_ptr<HTTPSession> session_;
    Lifetime lifetime_;
    // Last, so that it finishes its work before anything it uses goes.
    SerialQueue network_{"corvane.updates"};
};

} // namespace tarvish
