/*
 * Holds edits in a map under rising tickets until they have run, and carries what is left over to
 * the next start as one JSON array. A ticket from queued goes back through ran, which drops the
 * edit; keep writes the remainder, and takeKept reads it in a later process and deletes the file.
 * The lock guards the map and the ticket counter, not the file.
 */
#include "TarvishCore/Storage/QueuedHistoryEdits.h"

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <optional>

namespace tarvish {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Edit = QueuedHistoryEdits::Edit;
using std::chrono::milliseconds;

// Indexed by the value of Edit::Kind, so both must keep the same order: a rating has value 1 and
// is stored as "rating". These names are what the file holds, so changing one makes edits kept
// earlier under it undecodable.
constexpr std::array<const char*, 4> kindNames{"text", "rating", "deletion", "clearing"};

json encode(const Edit& edit) {
    return {{"kind", kindNames[static_cast<std::size_t>(edit.kind)]},
            {"id", edit.id},
            {"text", edit.text},
            {"outcome", edit.outcome},
            {"rating", edit.rating},
            {"at", std::chrono::duration_cast<milliseconds>(edit.at.time_since_epoch()).count()}};
}

// A missing field, a wrong type or an unknown kind gives nothing for this object alone; takeKept
// passes over it and still returns the others.
std::optional<Edit> decode(const json& object) {
    Edit edit;
    try {
        const std::string kind = object.at("kind").get<std::string>();
        std::size_t index = 0;
        while (index < kindNames.size() && kind != kindNames[index]) ++index;
        if (index == kindNames.size()) return std::nullopt;
        edit.kind = static_cast<Edit::Kind>(index);
        edit.id = object.at("id").get<std::string>();
        edit.text = object.at("text").get<std::string>();
        edit.outcome = object.at("outcome").get<std::string>();
        edit.rating = object.at("rating").get<int>();
        edit.at = std::chrono::system_clock::time_point(milliseconds(object.at("at").get<std::int64_t>()));
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return edit;
}

} // namespace

QueuedHistoryEdits::QueuedHistoryEdits(const fs::path& historyFolder)
    : file_(historyFolder / "Unfinished" / "queued-edits.json") {}

std::uint64_t QueuedHistoryEdits::queued(Edit edit) {
    std::lock_guard guard(lock_);
    // Tickets only grow, so walking the map by key gives the edits in the order they were queued.
    queued_.emplace(next_, std::move(edit));
    return next_++;
}

void QueuedHistoryEdits::ran(std::uint64_t ticket) {
    std::lock_guard guard(lock_);
    queued_.erase(ticket);
}

bool QueuedHistoryEdits::keep() {
    json edits = json::array();
    std::array<int, kindNames.size()> counts{};
    {
        std::lock_guard guard(lock_);
        // An empty queue counts as success and leaves a file that is already there untouched.
        if (queued_.empty()) return true;
        for (const auto& [ticket, edit] : queued_) {
            edits.push_back(encode(edit));
            ++counts[static_cast<std::size_t>(edit.kind)];
        }
    }
    const std::string kinds = fmt::format("{} text edits, {} ratings, {} deletions, {} clearings", counts[0], counts[1],
                                          counts[2], counts[3]);
    try {
        Files::createPrivateDirectory(file_.parent_path());
        // Text that is not valid UTF-8 would make dump throw and lose the whole list; the replace
        // handler puts U+FFFD in its place instead.
        Files::writeAtomically(file_, edits.dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (const std::exception& error) {
        Log::info("history: lost what its queue still held (" + kinds + "): " + error.what());
        return false;
    }
    Log::info("history: kept what its queue still held for the next start (" + kinds + ")");
    return true;
}

std::vector<Edit> QueuedHistoryEdits::takeKept() {
    std::vector<Edit> kept;
    const auto text = Files::read(file_);
    if (!text) return kept;
    // With exceptions off, broken JSON yields a discarded value, which is no array: nothing is
    // taken, and the file is still removed below.
    const json edits = json::parse(*text, nullptr, false);
    if (edits.is_array())
        for (const json& object : edits)
            if (auto edit = decode(object)) kept.push_back(std::move(*edit));
    std::error_code ignored;
    fs::remove(file_, ignored);
    return kept;
}

} // namespace tarvish
