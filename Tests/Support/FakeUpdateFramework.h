/*
 * One object plays both the framework's controller and its updater: updater() returns the object
 * itself, so both views share the same flags. Changes made through set() reach the observers of
 * that flag, while writing to the map directly tells nobody.
 */
#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

#include <map>
#include <optional>
#include <string>

namespace tarvish::testing {

// The framework as the updater sees it: flags it can flip, and the delegates to call back.
struct FrameworkDouble final : SoftwareUpdate::UpdaterController, SoftwareUpdate::Updater {
    // Null until set and not owned here, so the delegates must live as long as the test calls
    // them.
    SoftwareUpdate::UpdaterDelegate* delegate = nullptr;
    SoftwareUpdate::UserDriverDelegate* userDriver = nullptr;
    // flag() reads with at(), so asking for a flag without an entry throws std::out_of_range.
    std::map<Flag, bool> flags{{Flag::canCheckForUpdates, false}, {Flag::automaticallyChecks, true},
                               {Flag::automaticallyDownloads, false}, {Flag::allowsAutomaticUpdates, true}};
    std::map<Flag, Observers<>> observers;
    std::optional<std::string> feed = "https://updates.example/feed.json";
    int starts = 0, checks = 0;
    bool ownInstallation = true;

    void startUpdater() override { ++starts; }
    Updater& updater() override { return *this; }
    void checkForUpdates() override { ++checks; }
    void installPendingUpdateAtQuit() override {}
    bool ownsInstallation() const override { return ownInstallation; }
    bool flag(Flag flag) const override { return flags.at(flag); }
    void setAutomaticallyChecks(bool on) override { set(Flag::automaticallyChecks, on); }
    void setAutomaticallyDownloads(bool on) override { set(Flag::automaticallyDownloads, on); }
    std::optional<std::string> feedURL() const override { return feed; }
    Observers<>::Subscription observe(Flag flag, std::function<void()> observer) override {
        // The first observer of a flag creates its list; std::map leaves existing lists in place
        // when others are added.
        return observers[flag].add(std::move(observer));
    }
    void set(Flag flag, bool value) {
        // Stored first, so an observer that calls flag() sees the new value. Observers run even if
        // the value is unchanged.
        flags[flag] = value;
        observers[flag].notify();
    }
};

} // namespace tarvish::testing
