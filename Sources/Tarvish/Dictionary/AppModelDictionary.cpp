/*
 * Passes the dictionary page's calls straight to the application model, its vocabulary memory and
 * its rewriter, keeping no copies, so each answer is the model's current one. In the other
 * direction three of the model's signals are merged into one announcement to the observers.
 */
#include "Tarvish/Dictionary/AppModelDictionary.h"

#include "Tarvish/App/AppModel.h"
#include "TarvishCore/Rewrite/Rewriter.h"

namespace tarvish {

AppModelDictionary::AppModelDictionary(AppModel& app) : app_(app) {
    // Observers are not told which signal came, so they have to read again whatever they show.
    // Emissions are not combined: two signals in a row notify them twice.
    const auto announce = [this] { changes_.notify(); };
    // With connections_ as the context object, Qt drops the connection when that member is
    // destroyed, so the captured `this` is not used after its end.
    QObject::connect(&app_, &AppModel::settingsChanged, &connections_, announce);
    QObject::connect(&app_, &AppModel::vocabularyTickChanged, &connections_, announce);
    QObject::connect(&app_, &AppModel::changed, &connections_, announce);
}

AppModelDictionary::~AppModelDictionary() = default;

TarvishSettings AppModelDictionary::settings() const { return app_.settings(); }

void AppModelDictionary::setSettings(const TarvishSettings& settings) { app_.setSettings(settings); }

std::vector<std::string> AppModelDictionary::addTerms(const std::vector<std::string>& terms,
                                                      TermOrigin::Source source,
                                                      const std::vector<std::string>& evidence) {
    return app_.addTerms(terms, source, evidence);
}

std::optional<TermOrigin> AppModelDictionary::origin(const std::string& term) const {
    return app_.vocabulary().origin(term);
}

std::vector<VocabularyMemory::Learned> AppModelDictionary::recentlyLearned(std::size_t limit) const {
    return app_.vocabulary().recentlyLearned(limit);
}

std::optional<RewriteBackend> AppModelDictionary::cleanupBackend() const { return app_.rewriter().backend(); }

std::string AppModelDictionary::cleanupServiceName() const { return app_.cleanupServiceName(); }

Observers<>::Subscription AppModelDictionary::observeChanges(Observers<>::Observer observer) {
    return changes_.add(std::move(observer));
}

} // namespace tarvish
