#pragma once

#include "TarvishCore/Support/Calendar.h"
#include "TarvishCore/Support/OrderedWrites.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// Where a dictionary term came from.
struct TermOrigin {
    enum class Source { imported, manual, edit, context, usage };

    Source source;
    std::chrono::system_clock::time_point date;
    std::vector<std::string> evidence; // at most three example texts

    static bool isLearned(Source source);
    bool operator==(const TermOrigin&) const = default;
};

std::string_view toString(TermOrigin::Source source);
std::optional<TermOrigin::Source> termOriginSourceFromString(std::string_view text);

// Why each dictionary term is there and what is still being learned: term origins, candidate terms with
// their sightings, the queue of delivered dictations waiting for term harvesting and two markers of the
// offer to learn from the history, in "vocabulary.json" (0600) of the support folder. The context text of
// queued dictations stays in memory only. Safe to use from any thread; no operation reports an error.
class VocabularyMemory {
public:
    using Date = std::chrono::system_clock::time_point;

    // The learning rule: a candidate is learned on this many sightings, or on sightings on this many days.
    static constexpr int usesToLearn = 3;
    static constexpr int daysToLearn = 2;

    struct Sighting {
        Date date;
        std::string example;
        bool operator==(const Sighting&) const = default;
    };

    struct Candidate {
        std::string term; // as written in its most recent sighting
        std::vector<Sighting> sightings;

        // The distinct calendar days among the sightings.
        std::size_t days(const Calendar& calendar) const;
        bool operator==(const Candidate&) const = default;
    };

    // One dictation waiting for term harvesting.
    struct Pending {
        std::string id;
        Date date;
        std::string text;
        bool operator==(const Pending&) const = default;
    };

    struct State {
        std::map<std::string, TermOrigin> origins;
        std::map<std::string, Candidate> candidates;
        std::vector<Pending> pending; // front first
        std::optional<Date> harvestedThrough;
        std::optional<Date> historyOfferedAt;
        bool operator==(const State&) const = default;
    };

    // A queued dictation as handed out for harvesting, with its context when one was captured.
    struct Batched {
        Pending item;
        std::optional<std::string> context;
        bool operator==(const Batched&) const = default;
    };

    struct Learned {
        std::string term; // the key
        TermOrigin origin;
    };

    explicit VocabularyMemory(const std::filesystem::path& directory);
    VocabularyMemory(const VocabularyMemory&) = delete;
    VocabularyMemory& operator=(const VocabularyMemory&) = delete;

    // The key of a term: `DictionaryTerm::key`.
    static std::string key(std::string_view term);

    std::optional<TermOrigin> origin(const std::string& term) const;
    // Stores a new origin with the last three evidence texts, replacing any earlier one, and drops the
    // term's candidate.
    void record(const std::string& term, TermOrigin::Source source, const std::vector<std::string>& evidence,
                Date date);
    // Drops the term's origin and candidate.
    void forget(const std::string& term);
    // Learned origins, newest first, under their keys.
    std::vector<Learned> recentlyLearned(std::size_t limit) const;

    // Counts one sighting of a term; returns the new origin when it made the term learned.
    std::optional<TermOrigin> sighting(const std::string& term, const std::string& example, Date date,
                                       bool corroborated, const Calendar& calendar);

    // Queues a delivered dictation (texts under 2 characters are ignored) and keeps its context.
    void enqueue(const std::string& id, const std::string& text, const std::optional<std::string>& context, Date date);
    std::size_t pendingCount() const;
    std::optional<Date> oldestPending() const;
    // Takes from the front of the queue while the texts fit into `maxCharacters`; the first always.
    std::vector<Batched> takePending(std::size_t maxCharacters);
    // Puts a batch back at the front, in its order, with its contexts.
    void requeue(const std::vector<Batched>& batch);
    void dropPending();

    std::optional<Date> harvestedThrough() const;
    void setHarvestedThrough(std::optional<Date> date);
    std::optional<Date> historyOfferedAt() const;
    void setHistoryOfferedAt(std::optional<Date> date);

    State state() const;

    // The state a "vocabulary.json" document holds. A member that does not decode (an origin, a candidate,
    // a queued dictation, a marker) is left out alone; a document that is no JSON object gives nothing.
    // Origins and candidates are read under the current form of their keys.
    static std::optional<State> decode(std::string_view document);
    static std::string encode(const State& state);

private:
    // Copies the state and its ticket while the lock is held, for writing after it is released.
    struct Snapshot {
        State state;
        OrderedWrites::Ticket ticket;
    };
    Snapshot snapshot();
    std::optional<Date> marker(std::optional<Date> State::*field) const;
    void setMarker(std::optional<Date> State::*field, std::optional<Date> date);
    void save(const Snapshot& snapshot);
    void restoreContexts(const std::vector<Batched>& batch);

    std::filesystem::path url_;
    mutable std::mutex mutex_; // guards state_ and contexts_
    State state_;
    std::map<std::string, std::string> contexts_;
    OrderedWrites writes_;
};

} // namespace tarvish
