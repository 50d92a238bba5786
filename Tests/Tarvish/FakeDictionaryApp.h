/*
 * Stands in for the application model behind the dictionary page and keeps its state in public
 * fields that a test fills and inspects. The settings and term writers change the held record
 * first, note the call and notify observers last, so an observer that reads back finds the new
 * state. Editing a field directly tells nobody until changed() is called.
 */
#pragma once

#include "Tarvish/Dictionary/DictionaryApp.h"

#include <QString>

#include <algorithm>
#include <map>

namespace tarvish::testing {

// The application model as the dictionary page sees it: the dictionary in a settings record, origins
// and learned terms set by the test, and every write recorded.
class FakeDictionaryApp final : public DictionaryApp {
public:
    TarvishSettings settings() const override { return current; }
    void setSettings(const TarvishSettings& settings) override {
        current = settings;
        ++settingsWrites;
        changes_.notify();
    }
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                      const std::vector<std::string>& evidence) override {
        std::vector<std::string> added;
        for (const auto& term : terms) {
            // Lower-casing goes through QString, so letters outside ASCII are folded too. Terms
            // added earlier in the same call are compared as well: {"Foo", "foo"} on an empty
            // dictionary adds only "Foo".
            const auto known = std::any_of(current.dictionary.begin(), current.dictionary.end(), [&](const auto& entry) {
                return QString::fromStdString(entry).toLower() == QString::fromStdString(term).toLower();
            });
            if (known) continue;
            current.dictionary.push_back(term);
            added.push_back(term);
        }
        // The request is kept as it came, known terms included, and observers are told even when
        // nothing was added.
        additions.push_back({terms, source, evidence});
        changes_.notify();
        return added;
    }
    std::optional<TermOrigin> origin(const std::string& term) const override {
        // A test must fill origins under VocabularyMemory::key(term), not under the raw term, or
        // the lookup misses.
        const auto found = origins.find(VocabularyMemory::key(term));
        if (found == origins.end()) return std::nullopt;
        return found->second;
    }
    std::vector<VocabularyMemory::Learned> recentlyLearned(std::size_t limit) const override {
        ++learnedReads;
        auto list = learned;
        // Cutting the tail keeps the newest terms. The size check matters because resize would pad
        // a shorter list with default entries.
        if (list.size() > limit) list.resize(limit);
        return list;
    }
    std::optional<RewriteBackend> cleanupBackend() const override { return backend; }
    std::string cleanupServiceName() const override { return "Claude"; }
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override {
        return changes_.add(std::move(observer));
    }
    // Announces what a test changed in place, as the model announces its own changes.
    void changed() { changes_.notify(); }

    struct Addition {
        std::vector<std::string> terms;
        TermOrigin::Source source;
        std::vector<std::string> evidence;
    };

    TarvishSettings current;
    int settingsWrites = 0;
    std::vector<Addition> additions;
    std::map<std::string, TermOrigin> origins;
    std::vector<VocabularyMemory::Learned> learned; // newest first
    std::optional<RewriteBackend> backend;
    mutable int learnedReads = 0;

private:
    Observers<> changes_;
};

} // namespace tarvish::testing
