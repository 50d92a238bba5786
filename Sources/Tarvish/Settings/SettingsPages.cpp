/*
 * Builds the general and privacy pages and connects them to the real system: microphone, desktop,
 * updater and relaunch. generalPage and privacyPage return factories, and a page is made when its
 * factory is called. The factories hold references to the application model and the main-thread
 * executor, so both must outlive them and the pages they make.
 */
#include "Tarvish/Settings/SettingsPages.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Phone/PhoneMicRowsView.h"
#include "Tarvish/Phone/PhoneMicService.h"
#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/Settings/GeneralTab.h"
#include "Tarvish/Settings/PrivacyTab.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/Relaunch.h"
#include "Tarvish/Voice/AppVoicePrint.h"
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"
#include "Tarvish/Voice/VoiceEnrollmentSheet.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Clock.h"

#include <QLocale>
#include <QTimer>

namespace tarvish {

namespace {

// Gives both pages' services one function that takes a task and nothing else.
void inBackground(Task task) { runInBackground(std::move(task)); }

// The voice-print section over the model; its enrolment sheet records from the real microphone.
QWidget* voicePrintSection(AppModel& app, MainThreadExecutor& main, QWidget* parent) {
    // Shared, because the view takes only a reference and something else has to own the source.
    // QObject sends destroyed from its base destructor, after the view's own members are gone, so
    // the source outlasts them.
    auto source = std::make_shared<AppVoicePrintSource>(app, systemAudioHardware(), main);
    auto* view = new OnlyMyVoiceSectionView(*source, parent);
    // The connection keeps the source until the view goes.
    QObject::connect(view, &QObject::destroyed, [source] {});
    followModel(*view, *source, app);
    // Each call makes a new enrolment with its own recorder, so nothing carries over from one that
    // was closed or broken off.
    view->model().onEnrol = [&app, &main, view](const EnrollTarget& target) {
        auto enrollment = std::make_unique<VoiceEnrollment>(
            std::make_shared<AppEnrollmentServices>(app, systemAudioHardware(), main),
            std::make_shared<AudioRecorder>(systemAudioHardware(), systemAudioInput(), main), target);
        auto* sheet = new VoiceEnrollmentSheet(std::move(enrollment), view);
        // The sheet owns its enrolment; deleting it on close frees both, where otherwise they
        // would stay until the view goes.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once, so the sheet has to live on the heap and not in this function.
        sheet->open();
    };
    return view;
}

// The phone rows need the service itself; a model built without one shows none.
QWidget* phoneRows(AppModel& app, QWidget* parent) {
    // Gives null when the application model holds another kind of phone microphone.
    auto* service = dynamic_cast<PhoneMicService*>(&app.phoneMic());
    // An empty widget, not null, so the page can lay it out like the real rows.
    if (!service) return new QWidget(parent);
    auto* rows = new PhoneMicRowsView(*service, SystemClock::shared().now(), parent);
    // The standby countdown moves on every 15 seconds.
    auto* clock = new QTimer(rows);
    QObject::connect(clock, &QTimer::timeout, rows, [rows] { rows->tick(SystemClock::shared().now()); });
    clock->start(std::chrono::seconds(15));
    return rows;
}

} // namespace

MainPages::Make generalPage(AppModel& app, MainThreadExecutor& main) {
    return [&app, &main](const PageHooks& hooks) -> QWidget* {
        // Shared, because the callback that captures it is stored in a copyable function object;
        // it lives as long as the page keeps that callback.
        auto accessibility = std::shared_ptr<Accessibility>(Accessibility::system());
        return new GeneralTab(
            app, {.services = {.audio = systemAudioHardware(),
                               .main = main,
                               .background = inBackground,
                               .languageDefaults = UserDefaults::standard(),
                               // The language is chosen on this page: the new instance opens it again.
                               .restart = {.launch = [] { return relaunchApplication(toString(SidebarSection::general)); },
                                           .quit = quitApplication},
                               .enableAccessibility = [accessibility] { accessibility->enable(); },
                               .onTriggerChanged = hooks.onTriggerChanged},
                  .updater = AppUpdater::shared(),
                  .voicePrintSection = [&app, &main](QWidget* parent) { return voicePrintSection(app, main, parent); },
                  .phoneRows = [&app](QWidget* parent) { return phoneRows(app, parent); }});
    };
}

MainPages::Make privacyPage(AppModel& app, MainThreadExecutor& main, std::string ownIdentifier) {
    // The identifier is held by value and copied into each page, so the factory can be called
    // again. The page hooks go unused here.
    return [&app, &main, ownIdentifier = std::move(ownIdentifier)](const PageHooks&) -> QWidget* {
        // The display language is read at each name lookup, not once when the page is made.
        return new PrivacyTab(app, {.main = main,
                                    .background = inBackground,
                                    .runningApplications = [] { return runningApplications(); },
                                    .displayName = [](const std::string& id) { return desktopEntryName(id, QLocale().name().toStdString()); },
                                    .ownIdentifier = ownIdentifier});
    };
}

} // namespace tarvish
