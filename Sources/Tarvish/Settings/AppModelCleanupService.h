#pragma once

#include "Tarvish/Settings/CleanupServiceApp.h"

#include <QObject>

#include <functional>

namespace tarvish {

class AppModel;

// The application model as the cleanup-service page needs it: its settings, rewriter and catalogue
// load, and its change announcements passed on to the page's views.
class AppModelCleanupService final : public CleanupServiceApp {
public:
    // `bringToFront` raises the window that shows the page, once the browser sign-in is over.
    AppModelCleanupService(AppModel& app, std::function<void()> bringToFront);
    ~AppModelCleanupService() override;

    TarvishSettings settings() const override;
    void setSettings(const TarvishSettings& settings) override;
    void reloadBackend() override;
    void activate() override;
    std::shared_ptr<Rewriter> rewriter() const override;
    void loadOpenRouterCatalog() override;
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override;
    Observers<>::Subscription observeOpenRouterModels(Observers<>::Observer observer) override;

private:
    AppModel& app_;
    std::function<void()> bringToFront_;
    Observers<> changes_;
    Observers<> models_;
    QObject connections_; // the signal connections end with this object
};

} // namespace tarvish
