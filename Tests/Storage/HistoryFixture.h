#pragma once

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/CharacterGrams.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/UnixTime.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace tarvish::testing {

enum class Tokenizer { ours, none };

// Runs SQL on a database file on a connection of its own, by default with the tokenizer the store's
// indexes use, as any other SQLite client otherwise.
inline void runSQL(const std::filesystem::path& file, const std::string& sql, Tokenizer tokenizer = Tokenizer::ours) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000); // the store may be bringing its indexes up to date
    if (tokenizer == Tokenizer::ours) {
        ASSERT_TRUE(registerCharacterGrams(db));
    }
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << text;
}

// Fails the statement when an index differs from the table.
inline constexpr const char* checkIndexes = "INSERT INTO history_search(history_search) VALUES ('integrity-check');"
                                            "INSERT INTO history_grams(history_grams) VALUES ('integrity-check');";

// A history store on a real database in a fresh "History" folder.
class HistoryTest : public ::testing::Test {
protected:
    HistoryTest() { reopen(); }

    void reopen() { store = std::make_unique<HistoryStore>(folder / "History"); }

    static std::chrono::system_clock::time_point at(double secondsSince1970) {
        return UnixTime::date(secondsSince1970);
    }

    static HistoryItem entry(const std::string& id, double created, const std::string& text = "text",
                             const std::string& rawText = "raw") {
        return {.id = id, .createdAt = at(created), .text = text, .rawText = rawText, .outcome = "raw"};
    }

    // The item with a recording of `samples` samples saved by `owner`.
    HistoryItem withAudio(HistoryItem item, HistoryStore& owner, size_t samples = 1600) {
        item.audioFile = owner.saveAudio(std::vector<float>(samples, 0.25f), item.id);
        EXPECT_TRUE(item.audioFile);
        return item;
    }
    HistoryItem withAudio(HistoryItem item, size_t samples = 1600) {
        return withAudio(std::move(item), *store, samples);
    }

    std::filesystem::path audio(const std::string& id) const { return folder / "History" / "audio" / (id + ".wav"); }

    TemporaryFolder folder;
    std::unique_ptr<HistoryStore> store;
};

} // namespace tarvish::testing
