/*
 * Adapts the application model to the page's interface: calls are forwarded directly, while Qt
 * signals are turned into observer notifications. Two signals feed one change list, and loaded
 * models have a list of their own.
 */
#include "Tarvish/Settings/AppModelCleanupService.h"

#include "Tarvish/App/AppModel.h"

namespace tarvish {

AppModelCleanupService::AppModelCleanupService(AppModel& app, std::function<void()> bringToFront)
    : app_(app), bringToFront_(std::move(bringToFront)) {
    const auto announce = [this] { changes_.notify(); };
    // connections_ is the context object of these connections. As the last member it is destroyed
    // first, which disconnects the lambdas before the observer lists they use are gone.
    QObject::connect(&app_, &AppModel::settingsChanged, &connections_, announce);
    QObject::connect(&app_, &AppModel::changed, &connections_, announce);
    QObject::connect(&app_, &AppModel::openRouterModelsLoaded, &connections_, [this] { models_.notify(); });
}

AppModelCleanupService::~AppModelCleanupService() = default;

TarvishSettings AppModelCleanupService::settings() const { return app_.settings(); }

void AppModelCleanupService::setSettings(const TarvishSettings& settings) { app_.setSettings(settings); }

void AppModelCleanupService::reloadBackend() { app_.reloadBackend(); }

void AppModelCleanupService::activate() {
    // Calling an empty std::function would throw, so a missing callback makes this a no-op.
    if (bringToFront_) bringToFront_();
}

std::shared_ptr<Rewriter> AppModelCleanupService::rewriter() const {
    // The model keeps its rewriter for the life of the process; the page's tests only borrow it.
    return std::shared_ptr<Rewriter>(std::shared_ptr<Rewriter>(), &app_.rewriter());
}

void AppModelCleanupService::loadOpenRouterCatalog() { app_.loadOpenRouterCatalog(); }

Observers<>::Subscription AppModelCleanupService::observeChanges(Observers<>::Observer observer) {
    return changes_.add(std::move(observer));
}

Observers<>::Subscription AppModelCleanupService::observeOpenRouterModels(Observers<>::Observer observer) {
    return models_.add(std::move(observer));
}

} // namespace tarvish
