/*
 * Adapts the application model to the interface the dictionary page works against. It only refers
 * to the model and owns nothing but the observer list and the object its signal connections hang
 * on.
 */
#pragma once

#include "Tarvish/Dictionary/DictionaryApp.h"

#include <QObject>

namespace tarvish {

class AppModel;

// The application model as the dictionary page needs it.
class AppModelDictionary final : public DictionaryApp {
public:
    // The model is held by reference and must outlive this object.
    explicit AppModelDictionary(AppModel& app);
    ~AppModelDictionary() override;

    TarvishSettings settings() const override;
    void setSettings(const TarvishSettings& settings) override;
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                      const std::vector<std::string>& evidence) override;
    std::optional<TermOrigin> origin(const std::string& term) const override;
    std::vector<VocabularyMemory::Learned> recentlyLearned(std::size_t limit) const override;
    std::optional<RewriteBackend> cleanupBackend() const override;
    std::string cleanupServiceName() const override;
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override;

private:
    AppModel& app_;
    // Declared before connections_ and therefore destroyed after it: the signals are cut off
    // before the list they notify goes away.
    Observers<> changes_;
    QObject connections_; // the signal connections end with this object
};

} // namespace tarvish
