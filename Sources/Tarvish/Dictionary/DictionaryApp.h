#pragma once

#include "TarvishCore/Rewrite/RewriteBackend.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Storage/VocabularyMemory.h"
#include "TarvishCore/Support/Observers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// What the dictionary page needs of the application model: the settings record (a deletion writes it
// whole), the one way terms are added, the vocabulary memory's answers, the cleanup service that may
// help an import, and the model's change announcements. All of it is used on the main thread.
class DictionaryApp {
public:
    virtual ~DictionaryApp() = default;

    virtual TarvishSettings settings() const = 0;
    // Saves the record; terms that left the dictionary are forgotten by the vocabulary memory.
    virtual void setSettings(const TarvishSettings& settings) = 0;
    // Appends the terms not yet in the dictionary (ignoring case); returns those added.
    virtual std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                              const std::vector<std::string>& evidence) = 0;

    virtual std::optional<TermOrigin> origin(const std::string& term) const = 0;
    virtual std::vector<VocabularyMemory::Learned> recentlyLearned(std::size_t limit) const = 0;

    // The configured cleanup service, or none when transcripts are not sent anywhere.
    virtual std::optional<RewriteBackend> cleanupBackend() const = 0;
    virtual std::string cleanupServiceName() const = 0;

    // Told whenever the settings or the vocabulary change.
    [[nodiscard]] virtual Observers<>::Subscription observeChanges(Observers<>::Observer observer) = 0;
};

} // namespace tarvish
