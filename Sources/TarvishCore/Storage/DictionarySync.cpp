/*
 * Each term's last addition and removal are recorded under its key, and two such records are
 * merged by taking the later time of each kind. A removed term keeps its entry, so an older copy
 * of it arriving from the other side does not bring it back. Local edits enter through noteChange,
 * while payload and merge first adopt the current dictionary so that unrecorded terms take part.
 * These methods change only the entries in memory; the caller stores them with save and takes over
 * the list that merge returns.
 */
#include "TarvishCore/Storage/DictionarySync.h"

#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <system_error>

namespace tarvish {

using Json = nlohmann::json;

namespace {

// Checked only in merge; a term of exactly 80 characters is accepted.
constexpr std::size_t receivedTermLimit = 80; // characters
constexpr double step = 0.001;                // seconds: an action always lands after the one it follows

// All three fields are required, and other fields are ignored. The callers treat a failure
// differently: load skips the entry, while merge rejects the whole payload.
std::optional<DictionarySync::Entry> entryOf(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto term = value.find("term");
    const auto added = value.find("added");
    const auto removed = value.find("removed");
    if (term == value.end() || !term->is_string() || added == value.end() || !added->is_number() ||
        removed == value.end() || !removed->is_number())
        return std::nullopt;
    return DictionarySync::Entry{term->get<std::string>(), added->get<double>(), removed->get<double>()};
}

// The field names must match those entryOf reads, since this form is used both in the file and in
// the payload.
Json jsonOf(const DictionarySync::Entry& entry) {
    return {{"term", entry.term}, {"added", entry.added}, {"removed", entry.removed}};
}

// Key to written form; the first occurrence of a key wins.
std::map<std::string, std::string> writtenForms(const std::vector<std::string>& terms) {
    std::map<std::string, std::string> forms;
    for (const std::string& term : terms) forms.emplace(DictionarySync::key(term), term);
    return forms;
}

} // namespace

std::string DictionarySync::key(std::string_view term) {
    return DictionaryTerm::key(term);
}

DictionarySync DictionarySync::load(const std::filesystem::path& file) {
    DictionarySync state;
    const auto text = Files::read(file);
    if (!text) return state;
    // With exceptions turned off, malformed text gives a discarded value, which fails the object
    // test below and so leads to an empty state.
    const Json document = Json::parse(*text, nullptr, false);
    if (!document.is_object()) return state;
    // The stored names go through `key` again, so later lookups find them; if two names give the
    // same key, the first one read is kept.
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_object()) return state;
    // An entry that does not decode loses only itself.
    for (const auto& [name, value] : entries->items())
        if (auto entry = entryOf(value)) state.entries.emplace(key(name), std::move(*entry));
    return state;
}

void DictionarySync::save(const std::filesystem::path& file) const {
    Json map = Json::object();
    for (const auto& [name, entry] : entries) map[name] = jsonOf(entry);
    try {
        // Invalid UTF-8 in a term is replaced while dumping. The default handler would throw a
        // JSON exception instead, which the catch below does not take.
        Files::writeAtomically(file, Json{{"entries", map}}.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::system_error&) {
        // The state in memory stays right and is written again on the next save.
    }
    std::error_code ignored;
    std::filesystem::permissions(file, Files::ownerReadWrite, ignored);
}

// An existing entry is left alone, even one marked as removed. With both times 0 a new entry
// counts as present, yet any later dated action outweighs it.
void DictionarySync::adopt(const std::vector<std::string>& terms) {
    for (const std::string& term : terms) entries.try_emplace(key(term), Entry{term, 0, 0});
}

void DictionarySync::noteChange(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                double time) {
    // Gives every earlier term an entry, so the removal loop below has one to mark.
    adopt(before);
    const auto oldForms = writtenForms(before);
    const auto newForms = writtenForms(after);
    for (const auto& [name, form] : newForms) {
        const auto old = oldForms.find(name);
        // A different written form under the same key is recorded as a new addition, so the
        // changed form also wins on the other side.
        if (old != oldForms.end() && old->second == form) continue;
        const double removed = entries.contains(name) ? entries[name].removed : 0;
        // The addition must not fall before an earlier removal, even if the clock was set back:
        // with removed 100 and time 99.5, added becomes 100.001 and the term is present.
        entries[name] = Entry{form, std::max(time, removed + step), removed};
    }
    for (const auto& [name, form] : oldForms) {
        // Mirror of the addition. The step matters because equal times count as present: with
        // added 100 and time 100, removed becomes 100.001.
        if (newForms.contains(name)) continue;
        if (const auto entry = entries.find(name); entry != entries.end())
            entry->second.removed = std::max(time, entry->second.added + step);
    }
}

std::string DictionarySync::payload(const std::vector<std::string>& dictionary) {
    adopt(dictionary);
    Json list = Json::array();
    // Removed terms are sent as well; without them the other side could not learn of a removal.
    for (const auto& [name, entry] : entries) list.push_back(jsonOf(entry));
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> DictionarySync::merge(std::string_view payload,
                                                             const std::vector<std::string>& dictionary) {
    const Json document = Json::parse(payload, nullptr, false);
    if (!document.is_array()) return std::nullopt;
    // The whole payload is decoded before any entry is touched, so one malformed element rejects
    // it and leaves the state as it was.
    std::vector<Entry> received;
    for (const Json& value : document) {
        auto entry = entryOf(value);
        if (!entry) return std::nullopt;
        received.push_back(std::move(*entry));
    }

    // Without this, a dictionary term lacking an entry would be missing from the merged list. It
    // also lets the local written form win when both additions are at time 0.
    adopt(dictionary);
    for (const Entry& entry : received) {
        const std::string name = key(entry.term);
        if (name.empty() || UnicodeText::characterCount(entry.term) > receivedTermLimit ||
            DictionaryTerm::holdsLineBreak(entry.term))
            continue;
        const auto local = entries.find(name);
        if (local == entries.end()) {
            entries.emplace(name, entry);
            continue;
        }
        Entry& mine = local->second;
        // Both times only ever grow, so receiving the same payload twice changes nothing more.
        // With local times added 10, removed 20 and received added 30, removed 0, the result is 30
        // and 20: present, in the received form. On equal additions the local form stays.
        if (entry.added > mine.added) {
            mine.added = entry.added;
            mine.term = entry.term;
        }
        mine.removed = std::max(mine.removed, entry.removed);
    }

    std::vector<std::string> merged;
    std::set<std::string> taken;
    // Terms still present keep their place in the current dictionary, though possibly in a newer
    // written form, and repeats of a key are dropped.
    for (const std::string& term : dictionary) {
        const std::string name = key(term);
        const auto entry = entries.find(name);
        if (entry == entries.end() || !entry->second.isPresent() || taken.contains(name)) continue;
        merged.push_back(entry->second.term);
        taken.insert(name);
    }
    // The pointers refer into `entries`, which must not lose elements until they have been used.
    std::vector<const std::pair<const std::string, Entry>*> others;
    for (const auto& item : entries)
        if (item.second.isPresent() && !taken.contains(item.first)) others.push_back(&item);
    // Newly gained terms follow from oldest to newest addition; the stable sort leaves equal times
    // in key order.
    std::stable_sort(others.begin(), others.end(),
                     [](const auto* a, const auto* b) { return a->second.added < b->second.added; });
    for (const auto* item : others) merged.push_back(item->second.term);

    // The comparison includes order and written form. Even when nothing is returned, `entries` may
    // have changed, for example by a received removal of a term unknown here.
    if (merged == dictionary) return std::nullopt;
    return merged;
}

} // namespace tarvish
