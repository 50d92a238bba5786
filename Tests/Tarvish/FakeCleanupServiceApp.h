/*
 * Holds the settings in memory and counts or records what the page asks for, so a test can read
 * both afterwards. A settings write goes through setSettings, which either rebuilds the back-end
 * of a real rewriter or just tells the observers. Catalogue observers are kept apart from the
 * settings observers and hear only announceOpenRouterModels().
 */
#pragma once

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/TarvishSettings.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarvish::testing {

// The application model as the cleanup-service page sees it: settings writes are recorded, and a
// change of a rewrite field rebuilds the rewriter's back-end from the stored secrets, as the model does.
class FakeCleanupServiceApp final : public CleanupServiceApp {
public:
    explicit FakeCleanupServiceApp(std::shared_ptr<HTTPSession> session = nullptr)
        : rewriter_(std::make_shared<Rewriter>(std::nullopt, RewriteModel::sonnet, std::move(session))) {
        // Keeps the rewriter's retries short, so a test of failing requests does not wait long.
        rewriter_->retryDelay = 0.01;
    }

    TarvishSettings settings() const override { return current; }
    void setSettings(const TarvishSettings& settings) override {
        // The old values are copied before the overwrite, since the comparison below needs both.
        const TarvishSettings before = current;
        current = settings;
        writes.push_back(settings);
        // Observers are told once on either path: reloadBackend() notifies them itself, hence the
        // else. A new proxy address reloads, for example, while a change outside these six fields
        // only notifies.
        if (before.provider != settings.provider || before.proxyURL != settings.proxyURL ||
            before.model != settings.model || before.llmVendor != settings.llmVendor ||
            before.llmModel != settings.llmModel || before.llmBaseURL != settings.llmBaseURL)
            reloadBackend();
        else
            changes_.notify();
    }
    void reloadBackend() override {
        ++reloads;
        rewriter_->setBackend(Secrets::backend(current));
        rewriter_->setModel(current.model);
        changes_.notify();
    }
    void activate() override { ++activations; }
    std::shared_ptr<Rewriter> rewriter() const override { return rewriter_; }
    void loadOpenRouterCatalog() override {
        ++catalogueLoads;
        // Lets a test act in place of the download, such as by announcing models at once.
        if (catalogueLoader) catalogueLoader();
    }
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override {
        return changes_.add(std::move(observer));
    }
    Observers<>::Subscription observeOpenRouterModels(Observers<>::Observer observer) override {
        return catalogue_.add(std::move(observer));
    }
    void announceOpenRouterModels() { catalogue_.notify(); }

    TarvishSettings current;
    std::vector<TarvishSettings> writes;
    int reloads = 0;
    int activations = 0;
    int catalogueLoads = 0;
    std::function<void()> catalogueLoader;

private:
    std::shared_ptr<Rewriter> rewriter_;
    Observers<> changes_;
    Observers<> catalogue_;
};

} // namespace tarvish::testing
