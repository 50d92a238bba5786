/*
 * Runs the shell from launch to quit. The launch sequence connects the model's and the dictation
 * controller's callbacks to the status icon and the panel model, then waits for the first read of
 * the permissions before it chooses between preparing the engines and the first-run window. Clicks
 * on the icon toggle a panel that is built on first use, and the panel's actions lead back into
 * the dictation, the main window or the updater. Callbacks that may outlive the delegate hold it
 * through a QPointer. Once the quit has begun, a shared flag keeps windows from coming back.
 */
#include "Tarvish/Shell/AppDelegate.h"

#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/MenuBarPanel.h"
#include "Tarvish/Shell/PanelContent.h"
#include "Tarvish/Shell/Relaunch.h"
#include "Tarvish/Shell/ShellDictation.h"
#include "Tarvish/Shell/ShellModel.h"
#include "Tarvish/Shell/ShellWindows.h"
#include "Tarvish/Shell/StatusItem.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvish {

namespace {

// A click on the icon that closed the panel arrives this soon after the close.
constexpr qint64 sameClickMilliseconds = 250;
constexpr char statusAreaNoticeShownKey[] = "corvane.shell.noStatusAreaNoticeShown";

// The panel's window: it floats above the others and goes away once another window takes the
// keyboard, as a click outside it does. (A toolkit popup closes as soon as the application is not the
// active one, which on a status-area click it often is not yet.)
class Popover final : public QWidget {
public:
    explicit Popover(std::function<void()> closed)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), closed_(std::move(closed)) {}

protected:
    bool event(QEvent* event) override {
        // A click elsewhere arrives here as a loss of activation, which is what closes the panel
        // on an outside click.
        if (event->type() == QEvent::WindowDeactivate && isVisible()) hide();
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) hide();
        QWidget::keyPressEvent(event);
    }
    // Outside clicks, Escape, the panel's actions and a second click on the icon all close the
    // panel through hide(), so this is the one place that reports the close.
    void hideEvent(QHideEvent* event) override {
        closed_();
        QWidget::hideEvent(event);
    }

private:
    // Must hold a callable: hideEvent() calls it without a test, and an empty std::function would
    // throw.
    std::function<void()> closed_;
};

PanelContent::Action toAction(SidebarSection section) {
    switch (section) {
    case SidebarSection::history: return PanelContent::Action::openHistory;
    case SidebarSection::general: return PanelContent::Action::openSettings;
    default: return PanelContent::Action::openHome;
    }
}

// An action without a case of its own leads to the home page, so a new page action needs a case
// here to reach its section.
SidebarSection toSection(PanelContent::Action action) {
    switch (action) {
    case PanelContent::Action::openHistory: return SidebarSection::history;
    case PanelContent::Action::openSettings: return SidebarSection::general;
    default: return SidebarSection::home;
    }
}

} // namespace

std::string aboutText(const std::string& version) {
    return L10n::tr("Corvane：在本机识别的听写。") + "\n" + L10n::tr("版本 %@", version);
}

AppDelegate::AppDelegate(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

// Defined here because the header only forward-declares MainWindow, and unique_ptr needs the
// complete type to delete it.
AppDelegate::~AppDelegate() = default;

// Runs in a fixed order: the status item exists before the controller's hooks that use it are set,
// and the steps that depend on permissions are registered last. With the permissions already known
// those steps run on the spot; otherwise they run when the model reports them.
void AppDelegate::didFinishLaunching() {
    ShellModel& app = parts_.app;
    // 1. The launch line, from the model's first read of the permissions, which it makes off the GUI thread.
    whenPermissionsKnown([this] {
        parts_.log("launch " + parts_.version + ", mic " + std::to_string(parts_.app.microphoneStatus()) + ", ax " +
                   (parts_.app.accessibilityTrusted() ? "true" : "false"));
    });
    // 2-3. The desktop has no dock policy to set; the main menu lives in the main window.
    // 4. Updates.
    parts_.updater.start();
    // 5. The model's hooks.
    QPointer<AppDelegate> self(this);
    // (The dictation-key hooks are the application model's, set where the application is put together.)
    app.onDockPolicyChange = [] {};
    // 6-7.
    app.applyAppearance();
    statusItem_ = std::make_unique<StatusItem>();
    connect(statusItem_.get(), &StatusItem::clicked, this, &AppDelegate::togglePanel);
    // 8. The controller's hooks; this first use makes the controller.
    ShellDictation& controller = dictation();
    // Anything but idle counts as the engine being in use, so work that follows the recording
    // still holds it.
    controller.onActivity = [self](DictationActivity activity) {
        if (!self) return;
        self->updateStatusIcon(activity);
        self->panelModel_.setActivity(activity);
        self->parts_.app.setEngineInUse(activity != DictationActivity::idle);
    };
    controller.statusItemFrame = [self]() -> std::optional<QRect> {
        if (!self || !self->statusItem_) return std::nullopt;
        return self->statusItem_->frame();
    };
    controller.onParked = [self] {
        if (self) self->catchParkedText();
    };
    // 9. The icon follows the waiting result, from its stored value on.
    const auto followPending = [self] {
        // Put off to the next turn of the event loop, so the pending text is read after the code
        // that emitted the signal has returned. The delegate is also the timer's context, which
        // drops the call if it is destroyed first.
        QTimer::singleShot(0, self, [self] {
            if (self) self->updateStatusIcon(self->panelModel_.activity());
        });
    };
    connect(&app, &ShellModel::changed, this, followPending);
    // The signal only tells of later changes; this call shows a result that was already waiting at
    // launch.
    followPending();
    // 10-11. They go by the permissions: once the first read is in.
    whenPermissionsKnown([this] {
        ShellModel& app = parts_.app;
        // 10. The engine, or the first-run window that prepares it itself.
        if (app.settings().hasOnboarded && app.microphoneAuthorized() && app.accessibilityTrusted())
            QTimer::singleShot(0, &app, [&app] { app.prepareEngines(); });
        else
            showOnboarding();
        // Comes after the choice above, because it looks at whether the first-run window is open
        // to decide which window to show and where the notice belongs.
        if (!parts_.hasStatusArea()) openWithoutStatusArea();
        // 11.
        startHotkeyWhenTrusted();
    });
}

// Waiting actions run in the order they were registered, since Qt calls slots in connection order.
// Each runs once: its connection is cut before it is called.
void AppDelegate::whenPermissionsKnown(std::function<void()> action) {
    if (parts_.app.permissionsKnown()) return action();
    // The slot has to cut its own connection, but the handle exists only after connect() returns.
    // The shared pointer lets the slot hold a place that is filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&parts_.app, &ShellModel::changed, this, [this, connection, action = std::move(action)] {
        // The signal covers many kinds of change, so one that comes before the permissions are in
        // leaves the connection standing.
        if (!parts_.app.permissionsKnown()) return;
        disconnect(*connection);
        const auto run = action; // the disconnection lets go of this slot
        run();
    });
}

void AppDelegate::openWithoutStatusArea() {
    parts_.log("no status area: the main window is the way in");
    // With the first-run window open the main window stays away; finishOnboarding() brings it up
    // later.
    if (!onboardingWindow_) showMain(SidebarSection::home);
    if (parts_.defaults && parts_.defaults->boolean(statusAreaNoticeShownKey)) return;
    // Stored before the notice opens, so leaving it unanswered does not bring it back at the next
    // launch.
    if (parts_.defaults) parts_.defaults->set(statusAreaNoticeShownKey, true);
    // One of the two exists by now: either the first-run window is open, or showMain() above has
    // made the main window.
    QWidget* over = onboardingWindow_ ? onboardingWindow_.get() : static_cast<QWidget*>(mainWindow_.get());
    auto* notice = new MessageBox(
        QMessageBox::Information,
        {QString::fromStdString(L10n::tr("这个桌面没有状态栏，Corvane的状态栏图标显示不出来，主窗口就是它的入口：关闭主窗口只会把它最小化，退出请用「Corvane」菜单里的「退出Corvane」。")),
         QString::fromStdString(L10n::tr("在 GNOME 上，装上并启用 AppIndicator/KStatusNotifierItem 扩展后，状态栏图标会自动出现。"))},
        over);
    notice->addOk();
    // The box deletes itself when closed, which is why the member is a QPointer: it turns null
    // then, and willTerminate() can test it.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal, so the window beneath, which may be the wizard, can still be used.
    notice->setWindowModality(Qt::NonModal);
    notice->show();
    statusAreaNotice_ = notice;
    parts_.log("no status area: notice shown");
}

// Only the first call does anything. The flag is set before the windows are hidden, so
// togglePanel(), reopen() and bringToFront() refuse from that point on, even if a callback asks
// for a window while the dictation is being cancelled.
void AppDelegate::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    // The quit may wait for a dictation: nothing on screen suggests that the application still works.
    for (QWidget* window : {popover_.get(), static_cast<QWidget*>(mainWindow_.get()), onboardingWindow_.get(),
                            static_cast<QWidget*>(statusAreaNotice_)})
        if (window) window->hide();
    dictation().cancelForQuit();
    // A settings change the full disk refused is not lost when space came back before the quit.
    if (parts_.defaults) parts_.defaults->saveAgainIfFailed();
    // Last, after the dictation has been cancelled and the settings have had their second chance
    // to be saved.
    parts_.updater.installPendingUpdate();
}

void AppDelegate::reopen() {
    if (!terminated_) showMain(navigation_.section().value_or(SidebarSection::home));
}

// Both ways out of the wizard come through here. The settings are copied, changed in one field and
// set back whole, so the other settings keep their values.
void AppDelegate::finishOnboarding() {
    TarvishSettings settings = parts_.app.settings();
    settings.hasOnboarded = true;
    parts_.app.setSettings(settings);
    // The wizard's own button may have asked for this: the window goes once its event is over.
    if (QWidget* window = onboardingWindow_.release()) {
        window->close();
        window->deleteLater();
    }
    if (!parts_.hasStatusArea()) showMain(SidebarSection::home);
    // The permission may have been granted in the wizard. If not, the polling timer from the
    // launch is replaced by a new one.
    startHotkeyWhenTrusted();
}

void AppDelegate::updateStatusIcon(DictationActivity activity) {
    if (statusItem_) statusItem_->show(activity, parts_.app.pendingText().has_value());
}

void AppDelegate::catchParkedText() {
    // The dot comes first, so that the icon already shows it while it bounces.
    updateStatusIcon(panelModel_.activity());
    if (statusItem_) statusItem_->bounce();
}

// The main window is built on the first call and then kept, so later calls only change the
// section, read the permissions again and bring it forward. The actions given to it must therefore
// hold for its whole life.
void AppDelegate::showMain(SidebarSection section) {
    if (!mainWindow_) {
        QPointer<AppDelegate> self(this);
        MainMenuActions menu;
        menu.about = [version = parts_.version] {
            MessageBox::about(QString::fromStdString(aboutText(version)))->exec();
        };
        menu.checkForUpdates = [self] {
            if (self) self->parts_.updater.menuAction();
        };
        // Read once, when the window is made. That is enough because AppUpdater settles both
        // conditions behind it in its constructor.
        menu.updatesUnavailable = parts_.updater.unavailableReason();
        menu.openSettings = [self] {
            if (self) self->showMain(SidebarSection::general);
        };
        // Without a status area nothing would bring a hidden window back.
        menu.hide = [self] {
            if (!self || !self->mainWindow_) return;
            if (self->parts_.hasStatusArea()) self->mainWindow_->hide();
            else self->mainWindow_->showMinimized();
        };
        menu.quit = quitApplication;
        PageHooks hooks;
        hooks.onTriggerChanged = [self] {
            if (self) self->dictation().applySettings();
        };
        hooks.bringToFront = [self] {
            if (self) self->bringToFront(self->mainWindow_.get());
        };
        mainWindow_ = std::make_unique<MainWindow>(parts_.app, navigation_, parts_.pages, std::move(hooks), menu);
        // Asked through a function rather than stored, so that a status area that appears or goes
        // later changes what closing does.
        mainWindow_->closingMinimises = [self] { return self && !self->parts_.hasStatusArea(); };
        // Centres by subtracting centres: in an area of 1920 by 1040 at the origin, a window of
        // 1000 by 700 moves to (959 - 499, 519 - 349), that is (460, 170).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            mainWindow_->move(screen->availableGeometry().center() - mainWindow_->rect().center());
    }
    // Set before the window is brought forward, so it comes up on the requested page.
    navigation_.setSection(section);
    parts_.app.refreshPermissions();
    bringToFront(mainWindow_.get());
}

void AppDelegate::showOnboarding() {
    if (!onboardingWindow_) {
        QPointer<AppDelegate> self(this);
        onboardingWindow_ = parts_.onboarding(
            [self] {
                if (self) self->finishOnboarding();
            },
            [self] {
                if (!self) return;
                // Finishing first closes the wizard and, without a status area, shows the home
                // page; the next call then moves on to the dictionary.
                self->finishOnboarding();
                self->showMain(SidebarSection::dictionary);
            });
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            onboardingWindow_->move(screen->availableGeometry().center() - onboardingWindow_->rect().center());
    }
    bringToFront(onboardingWindow_.get());
}

void AppDelegate::bringToFront(QWidget* window) {
    if (!window || terminated_) return; // no window comes back while the application quits
    window->show();
    // Clears only the minimised bit, so a maximised window comes back maximised. Calling show()
    // alone would leave a minimised window minimised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

// Tries once, and on failure tries again every second until the controller accepts the hotkey. It
// is called at launch and again after the first run.
void AppDelegate::startHotkeyWhenTrusted() {
    if (dictation().startHotkey()) {
        parts_.log("hotkey monitor started");
        return;
    }
    parts_.log(std::string("hotkey monitor unavailable (accessibility: ") +
               (parts_.app.accessibilityTrusted() ? "true" : "false") + "); polling");
    // Deleting the previous timer keeps a repeated call from leaving two of them polling. Deleting
    // null is harmless on the first call.
    delete permissionTimer_;
    permissionTimer_ = new QTimer(this);
    permissionTimer_->setInterval(1000);
    // The slot stops the timer it belongs to through its own copy of the pointer. The timer stays
    // allocated after that, so isPolling() asks whether it is active and not just whether it
    // exists.
    connect(permissionTimer_, &QTimer::timeout, this, [this, timer = permissionTimer_] {
        parts_.app.refreshPermissions();
        if (dictation().startHotkey()) timer->stop();
    });
    permissionTimer_->start();
}

bool AppDelegate::isPolling() const { return permissionTimer_ && permissionTimer_->isActive(); }

void AppDelegate::makePopover() {
    QPointer<AppDelegate> self(this);
    popover_ = std::make_unique<Popover>([self] {
        // Stamps each close of the panel; togglePanel() measures the next click on the icon
        // against this time.
        if (self) self->panelClosedAt_ = QDateTime::currentMSecsSinceEpoch();
    });
    // The actions other than quit hide the panel before they do their work. It stays on top of
    // other windows, so it would otherwise cover the window an action opens.
    const auto close = [self] {
        if (self && self->popover_) self->popover_->hide();
    };
    MenuBarActions actions;
    actions.toggleDictation = [self, close] {
        close();
        if (!self) return;
        // Only a running recording is finished; in any other activity the request goes to begin().
        if (self->dictation().activity() == DictationActivity::recording) self->dictation().finish();
        else self->dictation().begin(true);
    };
    actions.recover = [self, close] {
        close();
        if (self) self->dictation().recoverLast();
    };
    actions.open = [self, close](PanelContent::Action page) {
        close();
        if (self) self->showMain(toSection(page));
    };
    actions.checkForUpdates = [self, close] {
        close();
        if (self && self->parts_.updater.canCheck()) self->parts_.updater.checkForUpdates();
    };
    actions.quit = quitApplication;
    // Owned by the popover as its Qt parent; panel_ is a plain pointer that is valid as long as
    // popover_ lives.
    panel_ = new MenuBarPanel(parts_.app, panelModel_, parts_.updater, std::move(actions), popover_.get());
    auto* layout = new QVBoxLayout(popover_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the layout's size hint, so the size panelPosition() reckons with is the
    // size on screen, also when the panel's content changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(panel_);
}

void AppDelegate::captureSelection() {
    const auto front = parts_.frontmostApplication();
    const std::optional<std::string> bid = front ? front->identifier : std::nullopt;
    const TarvishSettings& settings = parts_.app.settings();
    const std::string b = bid.value_or("");
    const auto& excluded = settings.contextExcluded;
    // Counted up before the test below, so even an opening that reads nothing makes an earlier,
    // still running read out of date.
    const int opening = ++selectionOpening_;
    // A read needs a process to ask, and is skipped for this application itself, for identifiers
    // on the built-in list and for those the user excluded. The panel then gets no selection
    // straight away.
    if (!(front && front->pid && bid != parts_.ownIdentifier && !TarvishSettings::neverReadContext().contains(b) &&
          std::find(excluded.begin(), excluded.end(), b) == excluded.end()))
        return showSelection(std::nullopt, bid);
    // The read asks another application, which may not answer for its whole bound: off the GUI thread,
    // while the panel shows it pending.
    panelModel_.setSelectionPending();
    QPointer<AppDelegate> self(this);
    // The process id and the read function are copied in, so the worker thread does not touch the
    // delegate.
    selectionReads_.run([self, opening, bid, pid = *front->pid, read = parts_.selectedText] {
        auto raw = read(pid);
        // Goes back to the GUI thread through qApp, and the delegate is looked at only there. If
        // opening 1 answers after the panel was opened again as 2, the numbers differ and the
        // answer is dropped.
        QMetaObject::invokeMethod(qApp, [self, opening, bid, raw = std::move(raw)] {
            if (self && !self->terminated_ && opening == self->selectionOpening_) self->showSelection(raw, bid);
        });
    });
}

// Takes both outcomes of captureSelection(), the immediate "nothing" and the late answer. Text
// that does not pass as a term is treated as no selection.
void AppDelegate::showSelection(const std::optional<std::string>& raw, const std::optional<std::string>& bid) {
    const std::optional<std::string> selection = raw ? PanelContent::termFromSelection(*raw) : std::nullopt;
    panelModel_.setSelection(selection);
    // The log gets the length of the selection and not its text, for instance "selection 42 chars
    // (not a single term)".
    std::string line = "panel opened over " + bid.value_or("?") + ": selection " +
                       (raw ? std::to_string(UnicodeText::characterCount(*raw)) + " chars" : std::string("none"));
    if (raw && !selection) line += " (not a single term)";
    parts_.log(line);
}

// Fills the panel model first, then sizes, places and shows the window, so the panel does not
// appear in the wrong place and jump.
void AppDelegate::togglePanel() {
    if (terminated_) return;
    if (popover_ && popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // A click on the icon while the panel is open first takes its activation and hides it, then
    // arrives here with the panel already closed. A panel closed at 10000 ms ignores a click at
    // 10120 and opens again for one at 10300.
    if (QDateTime::currentMSecsSinceEpoch() - panelClosedAt_ < sameClickMilliseconds) return;
    if (!statusItem_) return;
    parts_.app.refreshPermissions();
    const auto samples = dictation().recoverableSamples();
    // Whole seconds, rounded down at 16000 samples a second: 40000 samples give 2. Fewer than
    // 16000 give 0, which is still a value and not the same as nothing to recover.
    panelModel_.setRecoverableSeconds(samples ? std::optional<int>(static_cast<int>(*samples / 16000)) : std::nullopt);
    // Must come before the panel is shown and activated: after that, the application in front
    // would be this one and not the one that holds the selection.
    captureSelection();
    panelModel_.setAddedTerm(std::nullopt);
    if (!popover_) makePopover();
    panel_->refreshToday();
    popover_->adjustSize();
    popover_->move(panelPosition());
    popover_->show();
    popover_->raise();
    popover_->activateWindow();
}

// Centres the panel under the icon with a gap of 4 pixels, then keeps it within the screen. An
// icon 24 pixels square at (1800, 0) and a panel 320 wide give x = 1811 - 160 = 1651 and y = 27;
// on a screen 1920 wide x is then held to 1600.
QPoint AppDelegate::panelPosition() const {
    const QSize size = popover_->sizeHint();
    const QRect anchor = statusItem_->frame().value_or(QRect(QCursor::pos(), QSize(1, 1)));
    QPoint position(anchor.center().x() - size.width() / 2, anchor.bottom() + 4);
    // The screen that holds the icon, not the one the panel's corner would fall on.
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return position;
    const QRect area = screen->availableGeometry();
    // The inner max() matters for a panel wider than the area: the upper bound would fall below
    // the lower one, for which std::clamp is undefined. Such a panel starts at the left edge.
    position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    // A status area at the foot of the screen: the panel opens above the icon.
    if (position.y() + size.height() > area.bottom() + 1) position.setY(std::max(area.top(), anchor.top() - size.height() - 4));
    return position;
}

} // namespace tarvish
