/*
 * Gives the main window functions that build its pages over the application model, so the home,
 * dictionary and AI pages come into being only when their function is called. Those functions hold
 * the model and the executor by reference and wrap the model in an adapter for the page.
 */
#include "Tarvish/MainWindow/AppPages.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Dictionary/AppModelDictionary.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/HomeView.h"
#include "Tarvish/Settings/AITab.h"
#include "Tarvish/Settings/AppModelCleanupService.h"
#include "Tarvish/Settings/SettingsPages.h"
#include "TarvishCore/Platform/URLOpener.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Clock.h"

#include <memory>

namespace tarvish {

MainPages appPages(AppModel& app, MainThreadExecutor& main, const std::string& ownIdentifier) {
    MainPages pages;
    pages.home = [&app, &main](const PageHooks&) -> QWidget* {
        auto model = std::make_unique<HomeModel>(app, main, [](Task task) { runInBackground(std::move(task)); });
        return new HomeView(std::move(model), HistoryPlayer::shared());
    };
    pages.dictionary = [&app, &main](const PageHooks&) -> QWidget* {
        return new DictionaryTab(std::make_shared<AppModelDictionary>(app), main);
    };
    // One browser for every sign-in the page starts.
    auto browser = std::shared_ptr<URLOpener>(URLOpener::system());
    // The captured shared pointer keeps the browser alive as long as this function exists, for the
    // page receives the object and no share in its ownership.
    pages.ai = [&app, &main, browser](const PageHooks& hooks) -> QWidget* {
        return new AITab(std::make_shared<AppModelCleanupService>(app, hooks.bringToFront),
                         OpenRouterLogin::Services{main, SystemClock::shared(), *browser});
    };
    pages.general = generalPage(app, main);
    pages.privacy = privacyPage(app, main, ownIdentifier);
    return pages;
}

} // namespace tarvish
