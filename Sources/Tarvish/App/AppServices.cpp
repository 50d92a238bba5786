// Permissions, the network state, the stored keys and the rewriting back-end, and the small services
// the views read.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/LoginItem.h"
#include "TarvishCore/Platform/SystemEvents.h"
#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Rewrite/OpenRouterCatalog.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/URL.h"

#include <atomic>

namespace tarvish {

namespace {

// Set from the start of a catalog fetch until it fails, once per process.
std::atomic<bool> catalogLoaded{false};

} // namespace

// Overlapping calls collapse into one: while a reading is pending, further calls are dropped, not
// queued. The possibly slow read runs in the offMain work, and the members change only in the
// closure it returns. That closure clears the flag first, so the next call can start a new
// reading.
void AppModel::refreshPermissions() {
    if (readingPermissions_) return;
    readingPermissions_ = true;
    offMain([this, read = environment_.permissions]() -> Done {
        const Permissions now = read();
        return [this, now] {
            readingPermissions_ = false;
            if (permissionsKnown_) return setPermissions(now);
            // The first answer is news even when it equals the defaults.
            permissionsKnown_ = true;
            permissions_ = now;
            emit permissionsChanged();
        };
    });
}

void AppModel::requestMicrophone() { refreshPermissions(); }

bool AppModel::launchAtLogin() const { return environment_.loginItem->isEnabled(); }

void AppModel::setLaunchAtLogin(bool enabled) {
    try {
        environment_.loginItem->setEnabled(enabled);
    } catch (const std::exception& error) {
        Log::info(std::string("login item change failed: ") + error.what());
    }
    // Emitted after a failure as well, because launchAtLogin() asks the login item itself. Views
    // that read it again then show the real state, not the one that was wished for.
    emit changed();
}

void AppModel::startNetworkMonitor() {
    if (!environment_.network) return;
    environment_.network->start(lifetime_.guard([this](bool online) { networkUpdate(online); }));
}

void AppModel::networkUpdate(bool online) {
    // A repeated report of the same state ends here, so the retries below run only on a real
    // change between offline and online.
    if (online == isOnline_) return;
    setOnline(online);
    Log::info(online ? "network online" : "network offline");
    // Only work that failed for want of a network is retried. A failure with its offline mark
    // unset stays as it is, and so does one whose setting has been switched off since.
    if (online && isolationFailure_ && isolationFailure_->offline && settings_.onlyMyVoice) startIsolationDownload();
    if (online && speechDownloadOffline_ && engineState_.kind == EngineState::Kind::failed) prepareEngines();
}

void AppModel::loadSecrets() {
    offMain([this, load = environment_.loadSecrets, stop = stopping_.get_token()]() -> Done {
        // A keychain that does not answer must not hold up the model's end (and the application's quit).
        Keychain::StopScope scope(stop);
        if (load) load();
        // Runs even when no loader is set, so the rewriter still gets a backend chosen from the
        // current settings.
        return [this] { reloadBackend(); };
    });
}

// Runs after the keys are loaded and after each change that rewritingChanged() reports. The
// backend and the model are both set before changed() is emitted and before the backfill and
// harvest start, so none of these meets the new backend with the old model.
void AppModel::reloadBackend() {
    rewriter_->setBackend(Secrets::backend(settings_));
    if (settings_.provider == ProviderKind::openAICompatible && settings_.llmVendor == LLMVendor::openrouter)
        loadOpenRouterCatalog();
    rewriter_->setModel(settings_.model);
    emit changed();
    backfillVocabularyIfNeeded();
    harvestIfDue(false);
}

// The offline provider counts as configured without a backend; the others need one.
bool AppModel::rewriteConfigured() const {
    return settings_.provider == ProviderKind::offline || rewriter_->backend().has_value();
}

std::string AppModel::cleanupServiceName() const {
    if (settings_.provider != ProviderKind::openAICompatible) return "Claude";
    // A custom vendor is named by the host of its base URL, so a server on localhost shows as
    // "localhost". When the address does not parse or has no host, the vendor's title is used
    // instead.
    if (settings_.llmVendor == LLMVendor::custom)
        if (auto url = URL::parse(settings_.effectiveLLMBaseURL()); url && !url->host().empty()) return url->host();
    return title(settings_.llmVendor);
}

EngineOptions AppModel::engineOptions() const {
    EngineOptions options = settings_.engineOptions();
    // With learning off this sets nullopt, so corrections already remembered stay out of the
    // options without being deleted.
    options.corrections = settings_.learnFromEdits ? corrections_->promptSection() : std::nullopt;
    return options;
}

bool AppModel::wantsWhisper() const {
    return settings_.useSecondEngine && settings_.provider != ProviderKind::offline && models_->hasWhisper();
}

void AppModel::applyAppearance() {
    if (environment_.applyAppearance) environment_.applyAppearance(settings_.appearance);
}

bool AppModel::openRouterCatalogLoaded() { return catalogLoaded; }

void AppModel::loadOpenRouterCatalog() {
    // The exchange tests and sets the flag in one step, so two callers at the same moment cannot
    // both start a fetch. After a success the flag stays set, and later calls return here.
    if (catalogLoaded.exchange(true)) return;
    auto session = environment_.catalogSession;
    offMain([this, session]() -> Done {
        try {
            HTTPRequest request;
            request.url = OpenRouterCatalog::modelsURL;
            HTTPResponse response = session->send(request);
            if (response.status == 200) {
                const std::size_t keepReasoning = OpenRouterCatalog::update(response.body);
                Log::info("openrouter: model list loaded, " + std::to_string(OpenRouterCatalog::models().size()) +
                          " models, " + std::to_string(keepReasoning) + " keep reasoning on");
                return [this] { emit openRouterModelsLoaded(); };
            }
        } catch (const std::exception&) {
            // Silent: the next call tries again.
        }
        // Reached after an exception and after any status other than 200: a 503, for example,
        // skips the block above and clears the flag here.
        return [] { catalogLoaded = false; };
    });
}

} // namespace tarvish
