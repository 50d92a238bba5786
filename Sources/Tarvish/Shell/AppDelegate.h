#pragma once

#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/MainWindow/MainPages.h"
#include "Tarvish/Shell/MenuBarModel.h"
#include "Tarvish/Shell/StatusItem.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/Support/BackgroundTask.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace tarvish {

class AppUpdater;
class MainWindow;
class MenuBarPanel;
class ShellDictation;
class ShellModel;
class UserDefaults;

// The About box's text: what Corvane is, and its version.
std::string aboutText(const std::string& version);

// The application's shell: it brings up the status icon, wires the model, the dictation controller
// and the updater to each other, and shows the panel and the windows. It lives for the process.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        ShellModel& app;
        // The dictation controller, made on first use (the launch's eighth step).
        std::function<ShellDictation&()> dictation;
        AppUpdater& updater;
        // The application in front and its selected text, for the panel's add-term row.
        std::function<std::optional<RunningApplication>()> frontmostApplication;
        std::function<std::optional<std::string>(pid_t)> selectedText;
        std::string ownIdentifier;
        std::string version;
        std::function<void(const std::string&)> log;
        // The main window's pages; a section without one shows an empty page frame.
        MainPages pages = {};
        // The first-run wizard's window, given what finishing it and what its dictionary rows do.
        std::function<std::unique_ptr<QWidget>(std::function<void()> finish, std::function<void()> openDictionary)>
            onboarding;
        // Whether the desktop has a status area now; without one the main window is the way in.
        std::function<bool()> hasStatusArea = StatusItem::areaAvailable;
        // Remembers that the notice about a missing status area was shown; without it, it shows at
        // every launch. The quit saves again what it could not keep on disk.
        UserDefaults* defaults = nullptr;
    };

    explicit AppDelegate(Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence, once the event loop runs.
    void didFinishLaunching();
    // Before the process ends: the windows are hidden for good, the dictation is cancelled (its wait
    // bounded), a settings save that failed tried again and a waiting update installed.
    void willTerminate();
    // Another start of the application asked for it: the main window, on its last page.
    void reopen();
    void finishOnboarding();

    void showMain(SidebarSection section);
    void showOnboarding();
    void togglePanel();
    void startHotkeyWhenTrusted();
    // Runs `action` now when the model's first read of the permissions is in, else once it comes in.
    void whenPermissionsKnown(std::function<void()> action);
    // Shows the icon of an activity, with the dot while a result waits.
    void updateStatusIcon(DictationActivity activity);
    // A result was parked: the icon shows the dot and bounces.
    void catchParkedText();

    MenuBarModel& panelModel() { return panelModel_; }
    MainNavigation& navigation() { return navigation_; }
    StatusItem* statusItem() const { return statusItem_.get(); }
    QWidget* panelWindow() const { return popover_.get(); }
    MenuBarPanel* panel() const { return panel_; }
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    QWidget* onboardingWindow() const { return onboardingWindow_.get(); }
    // The notice that the desktop has no status area, while it is open.
    QWidget* statusAreaNotice() const { return statusAreaNotice_; }
    bool isPolling() const;

private:
    ShellDictation& dictation() { return parts_.dictation(); }
    void makePopover();
    void captureSelection();
    void showSelection(const std::optional<std::string>& raw, const std::optional<std::string>& bid);
    // Where the panel opens: under the status icon, or under the pointer when the status area tells
    // nothing of its icon's place.
    QPoint panelPosition() const;
    void bringToFront(QWidget* window);
    // Without a status area: the main window, and once the notice of what is missing.
    void openWithoutStatusArea();

    Parts parts_;
    MenuBarModel panelModel_;
    MainNavigation navigation_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<QWidget> popover_;
    MenuBarPanel* panel_ = nullptr;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<QWidget> onboardingWindow_;
    QPointer<QWidget> statusAreaNotice_;
    QTimer* permissionTimer_ = nullptr;
    // When the panel last closed by a click outside it: the same click on the icon must not reopen it.
    qint64 panelClosedAt_ = 0;
    bool terminated_ = false;
    // Which opening of the panel the newest selection read is for; an answer for an earlier one is dropped.
    int selectionOpening_ = 0;
    // Last, so that a read still running ends before the parts it uses go.
    BackgroundThreads selectionReads_;
};

} // namespace tarvish
