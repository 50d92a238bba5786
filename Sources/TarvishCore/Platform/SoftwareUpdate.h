#pragma once

#include "TarvishCore/Support/Observers.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

class Clock;
class MainThreadExecutor;
class UserDefaults;

// The software-update framework: it reads a feed of releases, downloads a newer one, checks its
// signature, unpacks it and installs it when the application quits. The application only starts it,
// watches its flags and answers its delegate questions. Every call and callback is on the main thread.
namespace SoftwareUpdate {

// The names under which the framework reads its two entries of the application's information
// dictionary: the feed's Ed25519 public key (base64 of 32 bytes) and the feed's address.
inline constexpr char publicKeyEntry[] = "UpdatePublicKey";
inline constexpr char feedURLEntry[] = "UpdateFeedURL";
// The information dictionary's versions of the running application.
inline constexpr char displayVersionEntry[] = "ShortVersion";
inline constexpr char buildVersionEntry[] = "BuildVersion";

// An entry of the information dictionary when it is a text.
inline std::optional<std::string> infoText(const nlohmann::json& info, const char* key) {
    if (!info.is_object() || !info.contains(key) || !info[key].is_string()) return std::nullopt;
    return info[key].get<std::string>();
}

// One release of the feed.
struct Item {
    std::string displayVersion;
    std::string buildVersion;
    std::string archiveURL;
    std::int64_t length = 0;
    std::string signature; // Ed25519 over the whole archive, 64 bytes
    // `buildVersion` is the feed's word only: the build that decides is the one the signed archive
    // names in its installation marker.
};

struct State {
    bool userInitiated = false;
};

// A failure of an update cycle, in the framework's own domain unless it passes on another's.
struct Error {
    std::string domain;
    int code = 0;
    std::string description;
    // For `noUpdateFound`: why no update was found.
    std::optional<int> noUpdateReason;
    std::optional<std::string> underlyingDescription;
};

inline constexpr char errorDomain[] = "corvane.updates";
enum ErrorCode {
    noUpdateFound = 1001,
    feedUnavailable = 2001, // could not be read, is not https, or is not a feed
    downloadFailed = 2002,  // transfer failed, or the archive is short
    badSignature = 3001,    // the archive is not the one the feed's key signed
    extractionFailed = 3002,
    notNewer = 3003,        // the signed archive's own build is not newer than the running one
    installationFailed = 4001,
};
enum NoUpdateReason { onLatestVersion = 1, onNewerThanLatestVersion = 2 };

// The questions and reports of the update cycle.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual std::vector<std::pair<std::string, std::string>> feedParameters(bool sendingSystemProfile) = 0;
    virtual std::set<std::string> allowedChannels() = 0;
    virtual void didFindValidUpdate(const Item& item) = 0;
    virtual void didNotFindUpdate(const Error& error) = 0;
    // Bytes of the archive arrived: `received` of `item.length` so far.
    virtual void downloadProgressed(const Item& item, std::int64_t received) = 0;
    virtual void didDownloadUpdate(const Item& item) = 0;
    virtual void failedToDownloadUpdate(const Item& item, const Error& error) = 0;
    virtual void didExtractUpdate(const Item& item) = 0;
    // True: install now through `installNow`; false: install when the application quits.
    virtual bool willInstallUpdateOnQuit(const Item& item, std::function<void()> installNow) = 0;
    virtual void willInstallUpdate(const Item& item) = 0;
    virtual bool shouldRelaunchApplication() = 0;
    virtual void didAbort(const Error& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<Error>& error) = 0;
};

// The questions and reports of the framework's own windows.
class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // For an update found by a scheduled check: may the framework show its window now?
    virtual bool shouldHandleShowingScheduledUpdate(const Item& item, bool immediateFocus) = 0;
    virtual void willHandleShowingUpdate(bool handleShowing, const Item& item, const State& state) = 0;
    virtual void didReceiveUserAttention(const Item& item) = 0;
    virtual void willFinishUpdateSession() = 0;
};

// The framework's windows, drawn by the application's toolkit.
class UserInterface {
public:
    enum class Choice { install, later };
    virtual ~UserInterface() = default;
    // The application has the user's attention now (a window of it is active).
    virtual bool applicationHasFocus() = 0;
    virtual void showUpdate(const Item& item, std::function<void(Choice)> reply) = 0;
    virtual void showNoUpdate() = 0;
    virtual void showError(const std::string& description) = 0;
};

// The updater object: four observable flags and the feed in use.
class Updater {
public:
    enum class Flag { canCheckForUpdates, automaticallyChecks, automaticallyDownloads, allowsAutomaticUpdates };
    virtual ~Updater() = default;
    virtual bool flag(Flag flag) const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    virtual std::optional<std::string> feedURL() const = 0;
    // Told after each change of the flag.
    [[nodiscard]] virtual Observers<>::Subscription observe(Flag flag, std::function<void()> observer) = 0;
};

// The standard updater controller: created unstarted; nothing happens until `startUpdater`.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void startUpdater() = 0;
    virtual Updater& updater() = 0;
    // A check the user asked for, with the framework's own windows.
    virtual void checkForUpdates() = 0;
    // Installs an update that waits for the application to quit; blocking, bounded by the file moves.
    virtual void installPendingUpdateAtQuit() = 0;
    // Whether the folder an update replaces is this application's own installation (it holds the
    // marker the build writes there). Any other layout, such as a distribution's package, is never
    // replaced: its updates come from the package manager.
    virtual bool ownsInstallation() const = 0;
};

struct Environment {
    nlohmann::json info; // the application's information dictionary
    std::filesystem::path installFolder; // the folder an update replaces, when it is the application's own
    UserDefaults& defaults; // where the framework keeps its own settings
    MainThreadExecutor& mainThread;
    Clock& clock;
    UserInterface& userInterface;
    // Tests only: certificate authorities trusted instead of the system's.
    std::optional<std::filesystem::path> trustedCertificates;
    // Starts the installed application again after an update.
    std::function<void()> relaunch;
};

// Our appcast framework over HTTPS. The delegates must outlive the controller.
std::unique_ptr<UpdaterController> makeStandardUpdaterController(Environment environment,
                                                                 UpdaterDelegate& updaterDelegate,
                                                                 UserDriverDelegate& userDriverDelegate);

} // namespace SoftwareUpdate

} // namespace tarvish
