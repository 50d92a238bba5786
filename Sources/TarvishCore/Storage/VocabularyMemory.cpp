/*
 * Holds the vocabulary state in memory behind one mutex and mirrors it to a JSON file. A term
 * first gathers sightings as a candidate and moves to the origins once the learning rule is met,
 * or gets an origin directly through record(). Dictations wait in a queue from which takePending()
 * cuts batches, and requeue() puts a batch back. A method that changes the state copies it
 * together with a write ticket under the lock, releases the lock and then saves the copy, so
 * readers do not wait for the disk.
 */
#include "TarvishCore/Storage/VocabularyMemory.h"

#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnicodeText.h"
#include "TarvishCore/Support/UnixTime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <system_error>

namespace tarvish {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Date = VocabularyMemory::Date;

namespace {

// These names are the stored form of an origin's source. Changing one makes decodeOrigin() drop
// the origins already saved under the old name.
constexpr EnumNames<TermOrigin::Source, 5> sourceNames{{{
    {TermOrigin::Source::imported, "imported"},
    {TermOrigin::Source::manual, "manual"},
    {TermOrigin::Source::edit, "edit"},
    {TermOrigin::Source::context, "context"},
    {TermOrigin::Source::usage, "usage"},
}}};

// The queue and candidate limits count entries and bound what is kept and rewritten on each save.
constexpr std::size_t queueLimit = 3000;
constexpr std::size_t pendingTextLimit = 4000; // characters
constexpr std::size_t evidenceLimit = 3;
constexpr std::size_t exampleLimit = 160;      // characters
constexpr std::size_t candidateLimit = 3000;

// The minimum keeps the start inside the vector: of five texts the last three are taken, of two
// both, of none an empty list.
std::vector<std::string> lastEvidence(const std::vector<std::string>& texts) {
    return {texts.end() - static_cast<std::ptrdiff_t>(std::min(evidenceLimit, texts.size())), texts.end()};
}

// --- decoding, member by member

std::optional<Date> date(const Json& object, const char* key) {
    // A missing key, null and a value of another type all count as no date.
    const auto member = object.find(key);
    if (member == object.end() || !member->is_number()) return std::nullopt;
    return UnixTime::date(member->get<double>());
}

std::optional<std::string> text(const Json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Gives the member only when it has the wanted type, named by a check such as &Json::is_array. The
// pointer leads into the given object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key, bool (Json::*isType)() const noexcept) {
    const auto found = object.find(key);
    if (found == object.end() || !((*found).*isType)()) return nullptr;
    return &*found;
}

// Source, date and an evidence array are required, and an unknown source name rejects the origin.
// Inside the array an element that is not a string is skipped alone.
std::optional<TermOrigin> decodeOrigin(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto source = text(value, "source");
    const auto when = date(value, "date");
    const Json* evidence = member(value, "evidence", &Json::is_array);
    if (!source || !when || !evidence) return std::nullopt;
    const auto parsed = termOriginSourceFromString(*source);
    if (!parsed) return std::nullopt;
    TermOrigin result{*parsed, *when, {}};
    for (const Json& example : *evidence)
        if (example.is_string()) result.evidence.push_back(example.get<std::string>());
    return result;
}

// A sighting without date or example is skipped, so a candidate can come back with none at all.
// sighting() then treats the next one as its first, and the eviction there has to cope with an
// empty list.
std::optional<VocabularyMemory::Candidate> decodeCandidate(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto term = text(value, "term");
    const Json* sightings = member(value, "sightings", &Json::is_array);
    if (!term || !sightings) return std::nullopt;
    VocabularyMemory::Candidate result{*term, {}};
    for (const Json& sighting : *sightings) {
        if (!sighting.is_object()) continue;
        const auto when = date(sighting, "date");
        const auto example = text(sighting, "example");
        if (when && example) result.sightings.push_back({*when, *example});
    }
    return result;
}

std::optional<VocabularyMemory::Pending> decodePending(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = text(value, "id");
    const auto when = date(value, "date");
    const auto dictation = text(value, "text");
    if (!id || !when || !dictation) return std::nullopt;
    return VocabularyMemory::Pending{*id, *when, *dictation};
}

// An absent date leaves the key out, which date() reads back as absent.
void putDate(Json& object, const char* key, const std::optional<Date>& value) {
    if (value) object[key] = UnixTime::seconds(*value);
}

} // namespace

bool TermOrigin::isLearned(Source source) {
    return source == Source::edit || source == Source::context || source == Source::usage;
}

std::string_view toString(TermOrigin::Source source) { return sourceNames.name(source); }

std::optional<TermOrigin::Source> termOriginSourceFromString(std::string_view text) { return sourceNames.parse(text); }

// Each sighting is reduced to the start of its day and the set removes repeats: three on one day
// count as 1, while one at 23:50 and one at 00:10 the next morning count as 2.
std::size_t VocabularyMemory::Candidate::days(const Calendar& calendar) const {
    std::set<Date> starts;
    for (const Sighting& sighting : sightings) starts.insert(calendar.startOfDay(sighting.date));
    return starts.size();
}

// A file that is missing or does not decode leaves the state empty. No lock is needed, since no
// other thread can know the object yet.
VocabularyMemory::VocabularyMemory(const fs::path& directory) : url_(directory / "vocabulary.json") {
    if (const auto document = Files::read(url_))
        if (auto state = decode(*document)) state_ = std::move(*state);
}

std::string VocabularyMemory::key(std::string_view term) {
    return DictionaryTerm::key(term);
}

std::optional<TermOrigin> VocabularyMemory::origin(const std::string& term) const {
    std::lock_guard lock(mutex_);
    const auto found = state_.origins.find(key(term));
    if (found == state_.origins.end()) return std::nullopt;
    return found->second;
}

void VocabularyMemory::record(const std::string& term, TermOrigin::Source source,
                              const std::vector<std::string>& evidence, Date date) {
    std::unique_lock lock(mutex_);
    const std::string termKey = key(term);
    // The origin is set and the candidate dropped under one lock, so no reader sees the term both
    // learned and still being learned.
    state_.origins.insert_or_assign(termKey, TermOrigin{source, date, lastEvidence(evidence)});
    state_.candidates.erase(termKey);
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
}

void VocabularyMemory::forget(const std::string& term) {
    std::unique_lock lock(mutex_);
    const std::string termKey = key(term);
    state_.origins.erase(termKey);
    state_.candidates.erase(termKey);
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
}

std::vector<VocabularyMemory::Learned> VocabularyMemory::recentlyLearned(std::size_t limit) const {
    std::vector<Learned> learned;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [termKey, origin] : state_.origins)
            if (TermOrigin::isLearned(origin.source)) learned.push_back({termKey, origin});
    }
    // Sorting works on copies after the lock is released. Being stable, it leaves origins of the
    // same date in key order, the order of the map.
    std::stable_sort(learned.begin(), learned.end(),
                     [](const Learned& a, const Learned& b) { return a.origin.date > b.origin.date; });
    if (learned.size() > limit) learned.resize(limit);
    return learned;
}

// With the limits of 3 uses and 2 days, two sightings on Monday leave a term a candidate; a third
// on Monday or one on Tuesday makes it learned through usage. A corroborated sighting learns it at
// once, but only as the first one; later ones count under the usual rule.
std::optional<TermOrigin> VocabularyMemory::sighting(const std::string& term, const std::string& example, Date date,
                                                     bool corroborated, const Calendar& calendar) {
    std::unique_lock lock(mutex_);
    std::optional<TermOrigin> learned;
    const std::string termKey = key(term);
    // A term with an empty key or with an origin already is not counted, and the result is
    // nullopt.
    if (!termKey.empty() && !state_.origins.contains(termKey)) {
        // Works on a copy, which is stored back only if the term stays a candidate. The check
        // comes first because operator[] would insert an empty entry.
        Candidate candidate = state_.candidates.contains(termKey) ? state_.candidates[termKey] : Candidate{};
        // Has to be read before the new sighting is added, or it would be false each time.
        const bool first = candidate.sightings.empty();
        // A sighting with exactly the same time counts once, so going through the same dictation
        // again does not bring a term nearer to being learned.
        const bool seen = std::any_of(candidate.sightings.begin(), candidate.sightings.end(),
                                      [&](const Sighting& sighting) { return sighting.date == date; });
        if (!seen) candidate.sightings.push_back({date, std::string(UnicodeText::prefix(example, exampleLimit))});

        std::optional<TermOrigin::Source> source;
        if (corroborated && first)
            source = TermOrigin::Source::context;
        else if (candidate.sightings.size() >= static_cast<std::size_t>(usesToLearn) ||
                 candidate.days(calendar) >= static_cast<std::size_t>(daysToLearn))
            source = TermOrigin::Source::usage;

        if (source) {
            std::vector<std::string> examples;
            for (const Sighting& sighting : candidate.sightings) examples.push_back(sighting.example);
            // The origin is dated by the moment of learning, not by the sighting, and
            // recentlyLearned() sorts by that date.
            learned = TermOrigin{*source, std::chrono::system_clock::now(), lastEvidence(examples)};
            state_.candidates.erase(termKey);
            state_.origins.insert_or_assign(termKey, *learned);
        } else {
            // The map key is the normalised form, so the latest spelling is kept separately.
            candidate.term = term;
            state_.candidates.insert_or_assign(termKey, std::move(candidate));
            if (state_.candidates.size() > candidateLimit) {
                // The fewest sightings go first, among them those last seen longest ago.
                std::vector<std::pair<const std::string*, const Candidate*>> order;
                for (const auto& [name, stored] : state_.candidates) order.emplace_back(&name, &stored);
                const auto lastSeen = [](const Candidate& c) {
                    // A candidate without sightings sorts as the oldest, and back() must not be
                    // called on its empty list.
                    return c.sightings.empty() ? Date::min() : c.sightings.back().date;
                };
                std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
                    if (a.second->sightings.size() != b.second->sightings.size())
                        return a.second->sightings.size() < b.second->sightings.size();
                    return lastSeen(*a.second) < lastSeen(*b.second);
                });
                // The names are copied before erasing, because the pointers in the order lead into
                // the map entries about to go.
                std::vector<std::string> dropped;
                // With 3001 candidates one is dropped. A larger excess, as from a loaded file, is
                // cut down in the same pass.
                for (std::size_t index = 0; index < order.size() - candidateLimit; ++index)
                    dropped.push_back(*order[index].first);
                for (const std::string& name : dropped) state_.candidates.erase(name);
            }
        }
    }
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
    return learned;
}

// The length is judged after trimming, so a lone letter between spaces is ignored. The queue drops
// from the front when it is over its limit: at 3001 entries the earliest one goes.
void VocabularyMemory::enqueue(const std::string& id, const std::string& text,
                               const std::optional<std::string>& context, Date date) {
    const std::string_view trimmed = UnicodeText::trimmingWhitespaceAndNewlines(text);
    if (UnicodeText::characterCount(trimmed) < 2) return;
    std::unique_lock lock(mutex_);
    state_.pending.push_back({id, date, std::string(UnicodeText::prefix(trimmed, pendingTextLimit))});
    if (state_.pending.size() > queueLimit)
        state_.pending.erase(state_.pending.begin(),
                             state_.pending.end() - static_cast<std::ptrdiff_t>(queueLimit));
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
    // Contexts are not part of the saved state, so this change needs no snapshot.
    if (context && !context->empty()) {
        std::lock_guard again(mutex_);
        contexts_.insert_or_assign(id, *context);
    }
}

std::size_t VocabularyMemory::pendingCount() const {
    std::lock_guard lock(mutex_);
    return state_.pending.size();
}

std::optional<Date> VocabularyMemory::oldestPending() const {
    std::lock_guard lock(mutex_);
    if (state_.pending.empty()) return std::nullopt;
    // Takes the front without comparing dates, so it is the oldest only as far as dictations were
    // queued in date order.
    return state_.pending.front().date;
}

// With a limit of 100 and texts of 60, 30 and 20 characters the first two are taken, since the
// third would make 110. The first goes even when it alone is over the limit, so one long text
// cannot block the queue. Taken dictations leave the saved queue at once; a caller that could not
// process them has to hand them to requeue().
std::vector<VocabularyMemory::Batched> VocabularyMemory::takePending(std::size_t maxCharacters) {
    std::unique_lock lock(mutex_);
    std::vector<Batched> batch;
    std::size_t total = 0;
    std::size_t taken = 0;
    for (; taken < state_.pending.size(); ++taken) {
        const Pending& item = state_.pending[taken];
        const std::size_t length = UnicodeText::characterCount(item.text);
        // Stops at the first text that does not fit, even if a later one would, which keeps the
        // queue's order.
        if (!batch.empty() && total + length > maxCharacters) break;
        std::optional<std::string> context;
        if (const auto found = contexts_.find(item.id); found != contexts_.end()) {
            // The context moves out with its dictation; requeue() stores it again under the same
            // id.
            context = std::move(found->second);
            contexts_.erase(found);
        }
        batch.push_back({item, std::move(context)});
        total += length;
    }
    // Removed in one step after the loop, so the indexes and the item reference stay valid during
    // it.
    state_.pending.erase(state_.pending.begin(), state_.pending.begin() + static_cast<std::ptrdiff_t>(taken));
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
    return batch;
}

void VocabularyMemory::requeue(const std::vector<Batched>& batch) {
    std::unique_lock lock(mutex_);
    std::vector<Pending> items;
    for (const Batched& entry : batch) items.push_back(entry.item);
    // Inserting the whole range at once keeps the batch's order ahead of what was queued
    // meanwhile. The queue limit is not applied here, only on the next enqueue().
    state_.pending.insert(state_.pending.begin(), items.begin(), items.end());
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
    std::lock_guard again(mutex_);
    for (const Batched& entry : batch)
        if (entry.context) contexts_.insert_or_assign(entry.item.id, *entry.context);
}

void VocabularyMemory::dropPending() {
    std::unique_lock lock(mutex_);
    state_.pending.clear();
    contexts_.clear();
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
}

std::optional<Date> VocabularyMemory::harvestedThrough() const { return marker(&State::harvestedThrough); }

void VocabularyMemory::setHarvestedThrough(std::optional<Date> date) { setMarker(&State::harvestedThrough, date); }

std::optional<Date> VocabularyMemory::historyOfferedAt() const { return marker(&State::historyOfferedAt); }

void VocabularyMemory::setHistoryOfferedAt(std::optional<Date> date) { setMarker(&State::historyOfferedAt, date); }

// The pointer to member picks which of the two markers is meant, so both share one locked read
// here and one locked write in setMarker().
std::optional<Date> VocabularyMemory::marker(std::optional<Date> State::*field) const {
    std::lock_guard lock(mutex_);
    return state_.*field;
}

void VocabularyMemory::setMarker(std::optional<Date> State::*field, std::optional<Date> date) {
    std::unique_lock lock(mutex_);
    // Setting nullopt clears the marker, and the next saved document has no key for it.
    state_.*field = date;
    const Snapshot copy = snapshot();
    lock.unlock();
    save(copy);
}

VocabularyMemory::State VocabularyMemory::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// The caller must hold the mutex: state and ticket have to be taken together, so that tickets
// follow the order of the changes. Locking here would deadlock, as the mutex is not recursive.
VocabularyMemory::Snapshot VocabularyMemory::snapshot() { return {state_, writes_.ticket()}; }

// Called after the lock is released, since encoding and writing a full state takes time. It uses
// only the copy, so changes made meanwhile do not mix into the document.
void VocabularyMemory::save(const Snapshot& snapshot) {
    const std::string bytes = encode(snapshot.state);
    writes_.write(snapshot.ticket, [&] {
        try {
            Files::writeAtomically(url_, bytes);
        } catch (const std::system_error&) {
            // The memory keeps the new state; the next change writes it again.
        }
        // Runs after a failed write too; a file that is not there only sets the ignored error.
        std::error_code ignored;
        fs::permissions(url_, Files::ownerReadWrite, ignored);
    });
}

// Broken JSON parses to a discarded value, which is no object and so gives nullopt. Stored names
// go through key() again, and when two of them now share a key, emplace keeps the first and
// ignores the other.
std::optional<VocabularyMemory::State> VocabularyMemory::decode(std::string_view document) {
    const Json root = Json::parse(document, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    State state;
    if (const Json* origins = member(root, "origins", &Json::is_object))
        for (const auto& [name, value] : origins->items())
            if (auto decoded = decodeOrigin(value)) state.origins.emplace(key(name), std::move(*decoded));
    if (const Json* candidates = member(root, "candidates", &Json::is_object))
        for (const auto& [name, value] : candidates->items())
            if (auto decoded = decodeCandidate(value)) state.candidates.emplace(key(name), std::move(*decoded));
    if (const Json* queue = member(root, "pending", &Json::is_array))
        for (const Json& value : *queue)
            if (auto decoded = decodePending(value)) state.pending.push_back(std::move(*decoded));
    state.harvestedThrough = date(root, "harvestedThrough");
    state.historyOfferedAt = date(root, "historyOfferedAt");
    return state;
}

// The counterpart of decode(): the member names and types written here are the ones it looks for,
// so both have to change together.
std::string VocabularyMemory::encode(const State& state) {
    Json origins = Json::object();
    for (const auto& [name, origin] : state.origins)
        origins[name] = {{"source", toString(origin.source)},
                         {"date", UnixTime::seconds(origin.date)},
                         {"evidence", origin.evidence}};
    Json candidates = Json::object();
    for (const auto& [name, candidate] : state.candidates) {
        // Made an array explicitly, because a default value would be written as null when there
        // are no sightings, and decodeCandidate() would reject the candidate.
        Json sightings = Json::array();
        for (const Sighting& sighting : candidate.sightings)
            sightings.push_back({{"date", UnixTime::seconds(sighting.date)}, {"example", sighting.example}});
        candidates[name] = {{"term", candidate.term}, {"sightings", sightings}};
    }
    // An array rather than an object, because the queue's order must survive a restart.
    Json queue = Json::array();
    for (const Pending& item : state.pending)
        queue.push_back({{"id", item.id}, {"date", UnixTime::seconds(item.date)}, {"text", item.text}});
    Json root{{"origins", origins}, {"candidates", candidates}, {"pending", queue}};
    putDate(root, "harvestedThrough", state.harvestedThrough);
    putDate(root, "historyOfferedAt", state.historyOfferedAt);
    // By default dump throws on text that is not valid UTF-8; replacing the bad bytes lets the
    // rest of the state be saved.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tarvish
