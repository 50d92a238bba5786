/*
 * Keeps corrections, liked results and sighting counts in memory and mirrors each to its own JSON
 * file. A change follows one path: under mutex_ the data is altered, copied and given a write
 * ticket, then the lock is released and the copy goes to disk. The ticket must be taken under the
 * same lock as the change, or an older copy could rank as the newer one. Queries are answered from
 * memory; the files are read at construction, on the first sighting, and through read, which the
 * backup import also uses.
 */
#include "TarvishCore/Storage/CorrectionMemory.h"

#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnicodeText.h"
#include "TarvishCore/Support/UnixTime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace tarvish {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::size_t correctionLimit = 600; // characters per side
constexpr std::size_t likedLimit = 400;
constexpr std::size_t styleKeyLimit = 500;

// The files count dates from 2001-01-01 00:00 UTC. Converting through whole clock ticks keeps a stored
// date unchanged when it is read and written again.
const std::chrono::system_clock::time_point referenceDate{std::chrono::seconds(978'307'200)};

// Signed and fractional: a date 1.5 seconds after the reference gives 1.5, one before it a
// negative number.
double storedSeconds(std::chrono::system_clock::time_point date) {
    return std::chrono::duration<double>(date - referenceDate).count();
}

std::chrono::system_clock::time_point storedDate(double seconds) {
    // Clamped as a span from the reference date, which the clock still holds beyond either end.
    return referenceDate + UnixTime::date(seconds).time_since_epoch();
}

std::string trimmed(const std::string& text) { return std::string(UnicodeText::trimmingWhitespaceAndNewlines(text)); }

// Empty text fails too, so a side that was only white space is not stored. The limit is inclusive:
// with 600, a text of 600 characters passes and one of 601 does not.
bool fits(const std::string& text, std::size_t limit) {
    return !text.empty() && UnicodeText::characterCount(text) <= limit;
}

// Removes the entries whose chosen side is equivalent to `text`, appends `entry`, keeps the newest `limit`.
void replace(std::vector<Correction>& entries, std::string Correction::*side, Correction entry, std::size_t limit) {
    // Erasing the match before appending moves a repeated edit to the newest end. The comparison
    // reads `entry`, so it must run before the move below.
    std::erase_if(entries, [&](const Correction& stored) {
        return UnicodeText::canonicallyEquivalent(stored.*side, entry.*side);
    });
    entries.push_back(std::move(entry));
    // The oldest entries are at the front. With 61 entries and a limit of 60, end - 60 is the
    // second element, so just the first one goes.
    if (entries.size() > limit) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
}

std::vector<Correction> lastEntries(const std::vector<Correction>& entries, std::size_t count) {
    // Without the min, a count above the size would start before begin(). With 4 entries and a
    // count of 6, all 4 come back, still oldest first.
    return {entries.end() - static_cast<std::ptrdiff_t>(std::min(count, entries.size())), entries.end()};
}

// Lenient on purpose of its result: a missing or non-object member gives an empty map, and a value
// that is not an integer is dropped alone without costing the others.
std::map<std::string, long long> counts(const Json& document, const char* key) {
    std::map<std::string, long long> result;
    const auto member = document.find(key);
    if (member == document.end() || !member->is_object()) return result;
    for (const auto& [name, value] : member->items())
        if (value.is_number_integer()) result[name] = value.get<long long>();
    return result;
}

// Entries go between the tags unchanged, so a caller has to neutralize their text first.
std::string block(const char* tag, const char* instruction, const std::vector<std::string>& entries) {
    std::string text = std::string("<") + tag + ">\n" + instruction;
    for (const std::string& entry : entries) text += "\n" + entry;
    return text + "\n</" + tag + ">";
}

} // namespace

// Reading through corrections_.path and liked_.path works because the header declares both before
// items_ and likedItems_, and members are initialized in declaration order. A missing or
// unreadable file starts as an empty list. pending_ stays unset until the first sighting.
CorrectionMemory::CorrectionMemory(const fs::path& directory)
    : corrections_{directory / "corrections.json", {}},
      liked_{directory / "liked.json", {}},
      pendingFile_{directory / "pending.json", {}},
      items_(read(corrections_.path).value_or(std::vector<Correction>{})),
      likedItems_(read(liked_.path).value_or(std::vector<Correction>{})) {}

// The text before the edit is the key, so a second correction of the same text replaces the first.
// A pair that does not fit, or whose sides are equivalent once trimmed, returns before the lock
// and causes no write.
void CorrectionMemory::add(const std::string& before, const std::string& after) {
    const std::string from = trimmed(before);
    const std::string to = trimmed(after);
    if (!fits(from, correctionLimit) || !fits(to, correctionLimit) || UnicodeText::canonicallyEquivalent(from, to))
        return;
    std::unique_lock lock(mutex_);
    replace(items_, &Correction::before, {from, to, std::chrono::system_clock::now()}, capacity);
    const std::vector<Correction> copy = items_;
    const auto ticket = corrections_.writes.ticket();
    // The file is written from the copy, so other threads can read or change the lists without
    // waiting for the disk.
    lock.unlock();
    write(corrections_, ticket, copy);
}

// Keyed by the liked result, not the transcript, which lets unlike find the entry from the result
// alone.
void CorrectionMemory::like(const std::string& raw, const std::string& result) {
    const std::string transcript = trimmed(raw);
    const std::string liked = trimmed(result);
    if (!fits(transcript, likedLimit) || !fits(liked, likedLimit)) return;
    std::unique_lock lock(mutex_);
    replace(likedItems_, &Correction::after, {transcript, liked, std::chrono::system_clock::now()}, likedCapacity);
    const std::vector<Correction> copy = likedItems_;
    const auto ticket = liked_.writes.ticket();
    lock.unlock();
    write(liked_, ticket, copy);
}

// Trims as like does before storing; otherwise surrounding white space would prevent the match.
// The file is written again even when no entry matched.
void CorrectionMemory::unlike(const std::string& result) {
    const std::string liked = trimmed(result);
    std::unique_lock lock(mutex_);
    std::erase_if(likedItems_,
                  [&](const Correction& stored) { return UnicodeText::canonicallyEquivalent(stored.after, liked); });
    const std::vector<Correction> copy = likedItems_;
    const auto ticket = liked_.writes.ticket();
    lock.unlock();
    write(liked_, ticket, copy);
}

void CorrectionMemory::clear() {
    std::unique_lock lock(mutex_);
    items_.clear();
    likedItems_.clear();
    // An empty value, not an unset one: if pending_ were unset, a sighting that came before the
    // removal below would load the old counts again.
    pending_ = Pending{};
    // Tickets taken here stop copies from before the clear from landing after the files are gone.
    std::vector<std::pair<Stored*, OrderedWrites::Ticket>> removals;
    for (Stored* file : {&corrections_, &pendingFile_, &liked_}) removals.emplace_back(file, file->writes.ticket());
    lock.unlock();
    for (auto& [file, ticket] : removals)
        file->writes.write(ticket, [&] {
            std::error_code ignored;
            fs::remove(file->path, ignored);
        });
}

std::vector<Correction> CorrectionMemory::all() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::vector<Correction> CorrectionMemory::allLiked() const {
    std::lock_guard lock(mutex_);
    return likedItems_;
}

// The two lists are fetched under separate locks, so a change between the calls can show in one
// and not the other. No lock is held while the text is built. From 60 corrections and 30 liked
// results it takes the newest 6 and 3.
std::optional<std::string> CorrectionMemory::promptSection() const {
    const std::vector<Correction> corrections = lastEntries(all(), promptExamples);
    const std::vector<Correction> liked = lastEntries(allLiked(), likedExamples);
    if (corrections.empty() && liked.empty()) return std::nullopt;

    std::vector<std::string> blocks;
    if (!corrections.empty()) {
        std::vector<std::string> entries;
        for (const Correction& entry : corrections)
            entries.push_back("- 原来整理成：" + Untrusted::neutralize(entry.before) + "\n  用户改成：" +
                              Untrusted::neutralize(entry.after));
        blocks.push_back(block("user_corrections",
                               "这位用户最近手动修改过的整理结果。从中学习他的偏好（用词、写法、标点、分段、专有名词），"
                               "在新的整理里直接按他的习惯来；不要照抄这些句子的内容。",
                               entries));
    }
    if (!liked.empty()) {
        std::vector<std::string> entries;
        for (const Correction& entry : liked)
            entries.push_back("- 逐字稿：" + Untrusted::neutralize(entry.before) + "\n  整理成：" +
                              Untrusted::neutralize(entry.after));
        blocks.push_back(block("user_liked",
                               "这位用户标记为「整理得好」的例子，代表他想要的整理力度和风格；保持一致，但不要照抄内容。",
                               entries));
    }
    // front() needs at least one block, which holds because two empty lists have already returned.
    std::string section = blocks.front();
    for (std::size_t index = 1; index < blocks.size(); ++index) section += "\n\n" + blocks[index];
    return section;
}

// With repeatsToLearn at 2, the first sighting of a key stores 1 and gives false. The second
// reaches 2, erases the key and gives true, so a third starts again at 1.
bool CorrectionMemory::sighting(const std::string& style) {
    std::unique_lock lock(mutex_);
    // Loaded under the lock, so two threads with a first sighting cannot both read the file and
    // lose one of the counts.
    if (!pending_) pending_ = readPending(pendingFile_.path);
    auto& styles = pending_->styles;
    const long long count = (styles.contains(style) ? styles[style] : 0) + 1;
    if (count >= repeatsToLearn)
        styles.erase(style);
    else
        styles[style] = count;
    // Limits growth: at 501 keys, those with a count of one or less are dropped, including one
    // just added.
    if (styles.size() > styleKeyLimit) std::erase_if(styles, [](const auto& entry) { return entry.second <= 1; });
    const Pending copy = *pending_;
    const auto ticket = pendingFile_.writes.ticket();
    lock.unlock();
    write(pendingFile_, ticket, copy);
    return count >= repeatsToLearn;
}

std::optional<std::vector<Correction>> CorrectionMemory::read(const fs::path& file) {
    const auto text = Files::read(file);
    if (!text) return std::nullopt;
    // The last argument turns exceptions off. Broken JSON gives a discarded value, which is not an
    // array and so ends as nothing below.
    const Json document = Json::parse(*text, nullptr, false);
    // An empty array gives an empty list instead of nothing. The constructor treats the two alike,
    // but the backup import counts nothing as a failure.
    if (!document.is_array()) return std::nullopt;
    std::vector<Correction> entries;
    for (const Json& entry : document) {
        if (!entry.is_object()) continue;
        const auto before = entry.find("before");
        const auto after = entry.find("after");
        const auto date = entry.find("date");
        if (before == entry.end() || !before->is_string() || after == entry.end() || !after->is_string() ||
            date == entry.end() || !date->is_number())
            continue;
        entries.push_back({before->get<std::string>(), after->get<std::string>(), storedDate(date->get<double>())});
    }
    return entries;
}

// Unlike read, this does not tell a missing or malformed file from an empty one: each gives empty
// counts.
CorrectionMemory::Pending CorrectionMemory::readPending(const fs::path& file) {
    const auto text = Files::read(file);
    if (!text) return {};
    const Json document = Json::parse(*text, nullptr, false);
    if (!document.is_object()) return {};
    return {counts(document, "terms"), counts(document, "styles")};
}

void CorrectionMemory::write(Stored& file, OrderedWrites::Ticket ticket, const std::vector<Correction>& entries) {
    // The field names and the numeric date must match what read looks for, since read skips an
    // entry that lacks one of them.
    Json document = Json::array();
    for (const Correction& entry : entries)
        document.push_back({{"before", entry.before}, {"after", entry.after}, {"date", storedSeconds(entry.date)}});
    save(file, ticket, document);
}

// A sighting does not change terms, but they are written back so that those already in the file
// survive.
void CorrectionMemory::write(Stored& file, OrderedWrites::Ticket ticket, const Pending& pending) {
    save(file, ticket, Json{{"terms", pending.terms}, {"styles", pending.styles}});
}

void CorrectionMemory::save(Stored& file, OrderedWrites::Ticket ticket, const Json& document) {
    // The replace handler writes invalid UTF-8 as U+FFFD. With the default one dump would throw,
    // and this call stands outside the try below.
    const std::string bytes = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    file.writes.write(ticket, [&] {
        try {
            Files::writeAtomically(file.path, bytes);
        } catch (const std::system_error&) {
            // The next change writes the whole content again.
        }
    });
}

} // namespace tarvish
