/*
 * Exercises a history store through its public calls and checks the outcome by listing entries, by
 * looking at the files, or by opening the same database on a separate SQLite connection. Writes go
 * to the store's queue, so a test calls recent() to wait for them before it looks at shared
 * variables or files. To prepare or damage a database file, a test first closes the store with
 * store.reset() and then reopens it. Search results are held against two references: a plain scan
 * over all entries, and SQLite's own LIKE. The later tests cover clearing, export, import and
 * stored audio paths that lead out of the audio folder.
 */
#include "Storage/HistoryFixture.h"
#include "Storage/HistoryLayouts.h"

#include "Support/Eventually.h"
#include "Support/LogTail.h"
#include "TarvishCore/Storage/CharacterGrams.h"
#include "TarvishCore/Storage/QueuedHistoryEdits.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

using namespace tarvish;
using namespace tarvish::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the items, so a comparison with an expected list also checks the sorting.
std::vector<std::string> ids(const std::vector<HistoryItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
}

// The first column of the first row of `sql`, read on a connection without our tokenizer.
std::int64_t integerOf(const fs::path& file, const std::string& sql) {
    // Returns -1 when the file cannot be opened, the statement cannot be prepared or there is no
    // row, so a failed read shows as an unexpected number in the caller's comparison. Finalizing a
    // statement that was never prepared does nothing.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// What SQLite's own LIKE finds for `needle` in the file, newest first: what every search must find.
std::vector<std::string> foundByLike(const fs::path& file, const std::string& needle) {
    // Rows with equal times come in rowid order, the same tie-break the store's listing uses, so
    // both lists can be compared directly.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // The needle is placed between the wildcards without escaping, so it must hold no % or _ of
    // its own. Needles with those characters are checked against scanned() instead.
    sqlite3_prepare_v2(db,
                       "SELECT id FROM history WHERE text LIKE '%' || ?1 || '%' OR raw_text LIKE '%' || ?1 || '%'"
                       " ORDER BY created_at DESC, rowid",
                       -1, &statement, nullptr);
    // The length is passed explicitly, so the needle's bytes are bound as they are, valid UTF-8 or
    // not.
    sqlite3_bind_text(statement, 1, needle.data(), static_cast<int>(needle.size()), SQLITE_TRANSIENT);
    std::vector<std::string> found;
    while (sqlite3_step(statement) == SQLITE_ROW)
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

} // namespace

TEST_F(HistoryTest, OpeningMakesThePrivateAudioFolderAndAWriteAheadLoggedDatabase) {
    // The mask keeps only the read, write and execute bits, which must be exactly 0700.
    EXPECT_EQ(fs::status(folder / "History" / "audio").permissions() & fs::perms::all, fs::perms::owner_all);
    store->add(entry("A", 10));
    EXPECT_TRUE(fs::exists(folder / "History" / "history.sqlite"));
    // Looked for while the store is open, because SQLite removes the log when the last connection
    // closes cleanly.
    EXPECT_TRUE(fs::exists(folder / "History" / "history.sqlite-wal"));
    EXPECT_EQ(store->directory(), folder / "History");

    store.reset(); // opening an existing folder again keeps what it holds
    reopen();
    EXPECT_EQ(ids(store->recent(10)), std::vector<std::string>{"A"});
}

TEST_F(HistoryTest, TheFolderDatabaseAndJournalsAreTheOwnersAlone) {
    const fs::path history = folder / "History";
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    store->add(entry("A", 10));
    // Expects 0700 for the folder and 0600 for the database and both journals. It needs an open
    // store that has written something, as the journals exist only then.
    const auto expectPrivate = [&] {
        EXPECT_EQ(mode(history), fs::perms::owner_all);
        for (const char* name : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"})
            EXPECT_EQ(mode(history / name), fs::perms::owner_read | fs::perms::owner_write) << name;
    };
    expectPrivate();

    // A history an older version left readable to others is made private when it is opened.
    store.reset();
    fs::permissions(history, fs::perms(0755));
    // Only the files are loosened here; the audio folder keeps its mode. Journals that the closing
    // removed are made anew when the store opens again.
    for (const auto& entry : fs::directory_iterator(history))
        if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0644));
    reopen();
    store->add(entry("B", 20));
    expectPrivate();
}

TEST_F(HistoryTest, OpeningAFileThatIsNoDatabaseThrowsTheStoreError) {
    store.reset();
    // Written while the store is closed, so no open connection still works on the file it
    // replaces.
    Files::writeAtomically(folder / "History" / "history.sqlite", std::string(4096, 'x'));
    try {
        reopen();
        FAIL() << "opened a damaged database";
    } catch (const HistoryStore::StoreError& error) {
        // SQLite opens a file without reading it and notices the wrong header only at the first
        // statement. The error is therefore of kind sql and not open.
        EXPECT_EQ(error.kind(), HistoryStore::StoreError::Kind::sql);
        EXPECT_FALSE(error.detail().empty());
    }
}

// The pages of the empty history, the schema among them, are whole, so the store opens; the pages the
// entries took are not.
TEST_F(HistoryTest, AWriteToADamagedDatabaseIsLoggedAndReported) {
    const std::filesystem::path file = folder / "History" / "history.sqlite";
    store.reset(); // written back from the journal
    // Measured after closing, when the journal is merged into the main file, so it marks where the
    // empty history's pages end and the entries' pages begin.
    const auto emptyBytes = fs::file_size(file);
    reopen();
    // Fifty texts of 400 bytes come to 20,000 bytes, enough to push the file well past the 8,192
    // bytes required below.
    for (int i = 0; i < 50; ++i) store->add(entry("E" + std::to_string(i), i, std::string(400, 't')));
    store.reset();
    std::string bytes = Files::read(file).value_or("");
    ASSERT_GT(bytes.size(), emptyBytes + 8192);
    // Overwrites everything behind the empty history's pages. Damaging the earlier part too could
    // make the reopening below fail before any write is tried.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(emptyBytes), bytes.end(), '\xA5');
    Files::writeAtomically(file, bytes);
    reopen();

    std::vector<std::string> failures;
    // The handler runs for failed writes of every kind; collecting the messages lets the test
    // count them afterwards.
    store->setWriteFailureHandler([&](const HistoryStore::StoreError& error) { failures.push_back(error.detail()); });
    tarvish::testing::LogTail log;
    store->add(entry("new", 100));
    std::optional<bool> queuedStored;
    // Starts out empty, so a false afterwards proves that the answer came and said the entry was
    // not stored, rather than never coming at all.
    store->queueAdd(entry("queued", 101), {}, [&](HistoryWrite answer) { queuedStored = answer.stored; });
    store->updateText("E1", "edited", "raw");
    store->deleteAll();
    store->recent(1); // after the queued writes
    EXPECT_EQ(queuedStored, false);
    // One failure for each of add, queueAdd, updateText and deleteAll. A failed write does not
    // keep the ones after it from being tried.
    ASSERT_EQ(failures.size(), 4u);
    for (const std::string& failure : failures) EXPECT_FALSE(failure.empty()); // SQLite's message
    EXPECT_TRUE(log.contains("history: a write failed: " + failures.front()));
}

TEST_F(HistoryTest, AWriteWaitsForAnotherConnectionsLockInsteadOfFailing) {
    store->add(entry("first", 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "History" / "history.sqlite").c_str(), &other), SQLITE_OK);
    // Takes the write lock at once instead of at the first change, so the store's add meets a
    // locked database.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Gives the lock back after 300 ms from another thread, so the store can be waiting for it in
    // the meantime.
    std::jthread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });

    std::vector<std::string> failures;
    store->setWriteFailureHandler([&](const HistoryStore::StoreError& error) { failures.push_back(error.detail()); });
    store->add(entry("second", 2));
    // The thread still uses the other connection for its COMMIT, so it has to finish before the
    // connection is closed.
    release.join();
    sqlite3_close(other);
    // The message after << is evaluated only if the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(ids(store->recent(10)), (std::vector<std::string>{"second", "first"}));
}

// A queued add answers on the store's queue, before any statement submitted after it runs; its
// recording is saved with it.
TEST_F(HistoryTest, AQueuedAddIsSeenByEveryLaterStatement) {
    std::vector<std::string> answers;
    store->queueAdd(entry("A", 1, "spoken"), std::vector<float>(1600, 0.25f),
                    [&](HistoryWrite answer) { answers.push_back(answer.stored ? "A stored" : "A lost"); });
    // Submitted after the add of A without waiting for its answer; it can only find the entry
    // because the queue keeps the order of submission.
    store->updateText("A", "edited", "raw");
    store->queueAdd(entry("B", 2), {}, [&](HistoryWrite answer) { answers.push_back(answer.stored ? "B stored" : "B lost"); });
    // Reading goes through the same queue, so both answers have been given by the time it returns
    // and the vector can be looked at here.
    const auto rows = store->recent(10);
    EXPECT_EQ(answers, (std::vector<std::string>{"A stored", "B stored"}));
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(rows.at(1).text, "edited");
    EXPECT_EQ(rows.at(1).audioFile, "audio/A.wav");
    EXPECT_TRUE(fs::exists(folder / "History" / "audio" / "A.wav"));
    // An empty list of samples stores the entry without a recording.
    EXPECT_EQ(rows.at(0).audioFile, std::nullopt);
}

TEST_F(HistoryTest, StoredDatesBeyondTheKeptSpanReadAsItsEnds) {
    store->add(entry("late", 1));
    store->add(entry("early", 2));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "History" / "history.sqlite").c_str(), &other), SQLITE_OK);
    // Written on another connection, because the dates have to reach the file without passing
    // through the store's own calls.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE history SET created_at = CASE id WHEN 'late' THEN 1e300 ELSE -1e300 END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const auto items = store->recent(10);
    // Sorting uses the stored numbers, so "late" comes first although it was added first with the
    // smaller time; only the dates handed out are limited to the span.
    ASSERT_EQ(ids(items), (std::vector<std::string>{"late", "early"}));
    EXPECT_EQ(items[0].createdAt, UnixTime::date(UnixTime::maxSeconds));
    EXPECT_EQ(items[1].createdAt, UnixTime::date(-UnixTime::maxSeconds));
}

TEST_F(HistoryTest, DatabaseThatCannotBeOpenedThrowsTheStoreErrorWithItsPath) {
    // A folder in the database's place makes the opening itself fail, unlike a damaged file, which
    // opens and fails at its first statement. That is why the kind is open and the detail is the
    // path.
    fs::create_directories(folder / "Blocked" / "history.sqlite");
    try {
        HistoryStore blocked(folder / "Blocked");
        FAIL() << "opened a folder as the database";
    } catch (const HistoryStore::StoreError& error) {
        EXPECT_EQ(error.kind(), HistoryStore::StoreError::Kind::open);
        EXPECT_EQ(error.detail(), (folder / "Blocked" / "history.sqlite").string());
    }
}

TEST_F(HistoryTest, FolderThatCannotBeMadeThrowsTheFileSystemError) {
    // A plain file stands where a parent folder is needed, so creating the history folder fails
    // before any database is involved. The error is then the file system's, not a StoreError.
    Files::writeAtomically(folder / "plain-file", "x");
    EXPECT_THROW(HistoryStore(folder / "plain-file" / "History"), std::system_error);
}

TEST_F(HistoryTest, AddListsNewestFirstAndRoundTripsEveryField) {
    HistoryItem full{.id = "F",
                     .createdAt = at(30),
                     .text = "你好，世界",
                     .rawText = "你好世界",
                     .appName = "Editor",
                     .bundleID = "org.example.editor",
                     .durationSeconds = 2.5,
                     .latencySeconds = 0.75,
                     .outcome = "ok",
                     .audioFile = "audio/F.wav"};
    full.rating = -1;
    // Added in the order 10, 30, 20, so the expected listing can only come from sorting by time
    // and not from the order of insertion.
    store->add(entry("old", 10));
    store->add(full);
    store->add(entry("middle", 20));
    const auto items = store->recent(10);
    EXPECT_EQ(ids(items), (std::vector<std::string>{"F", "middle", "old"}));
    // Compares the whole item, so a field that is lost or altered on the way through the database
    // fails here. The "old" entry then shows that absent optionals come back absent and not as
    // empty strings.
    EXPECT_EQ(items.front(), full);
    EXPECT_FALSE(items.back().appName);
    EXPECT_FALSE(items.back().audioFile);

    EXPECT_EQ(ids(store->recent(2)), (std::vector<std::string>{"F", "middle"}));
    // A limit of 0 means no entries, not an unlimited list.
    EXPECT_TRUE(store->recent(0).empty());
}

TEST_F(HistoryTest, AddWithAnExistingIdReplacesTheEntryWholeRatingIncluded) {
    store->add(entry("A", 10, "first"));
    // Rates the first version so that the replacement has something to lose: the rating is back at
    // 0 afterwards.
    store->setRating("A", 1);
    store->add(entry("A", 20, "second"));
    const auto items = store->recent(10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "second");
    EXPECT_EQ(items[0].rating, 0);
}

TEST_F(HistoryTest, SearchFindsTextOrRawTextAndTakesWildcardsLiterally) {
    // The entries come in pairs that differ only where a wildcard would match: "0% s" must find
    // "100% sure" but not "1000 sure", and "e_c" must find "snake_case" but not "snakeXcase".
    store->add(entry("percent", 1, "100% sure"));
    store->add(entry("digits", 2, "1000 sure"));
    store->add(entry("underscore", 3, "snake_case"));
    store->add(entry("plain", 4, "snakeXcase"));
    store->add(entry("backslash", 5, "C:\\path"));
    store->add(entry("raw", 6, "cleaned", "ABC raw words"));
    store->add(entry("accent", 7, "Éclair"));

    struct Case {
        std::optional<std::string> search;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"%", {"percent"}},
        {"0% s", {"percent"}},
        {"_", {"underscore"}},
        {"e_c", {"underscore"}},
        {"\\", {"backslash"}},
        {"abc", {"raw"}},   // ASCII letters in any case, in the raw text too
        {"éclair", {}},     // other letters only as they are
        {" \t\u3000sure ", {"digits", "percent"}}, // blanks around the search are dropped
        {"  ", {"accent", "raw", "backslash", "plain", "underscore", "digits", "percent"}},
        {std::nullopt, {"accent", "raw", "backslash", "plain", "underscore", "digits", "percent"}},
        {"sure\n", {}}, // line breaks stay part of the search
    };
    for (const auto& c : cases) EXPECT_EQ(ids(store->recent(100, c.search)), c.found) << c.search.value_or("(none)");
    // The limit applies to the matches: both "percent" and "digits" hold the word, and the newer
    // one is returned.
    EXPECT_EQ(ids(store->recent(1, std::string("sure"))), std::vector<std::string>{"digits"});
}

// LIKE stops reading its pattern at a NUL and refuses one past the connection's limit (50,000 bytes).
TEST_F(HistoryTest, SearchesLikeCannotExpressAreStillMatchedLiterally) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL; a plain literal would end at "before" and equal
    // the third entry.
    store->add(entry("nul", 1, "before\0After"s));
    // Long enough to hold the needle of 55,000 q's plus "tail", which exceeds LIKE's limit. "Tail"
    // against "tail" shows that letter case is ignored on this path too.
    store->add(entry("long", 2, "x" + std::string(60'000, 'q') + "Tail"));
    store->add(entry("plain", 3, "before"));
    struct Case {
        std::string search;
        std::vector<std::string> found;
    } cases[] = {
        {"\0"s, {"nul"}},
        {"E\0a"s, {"nul"}}, // ASCII letters in any case, as elsewhere
        {"\0b"s, {}},
        {std::string(55'000, 'q') + "tail", {"long"}},
        {std::string(55'000, 'z'), {}},
    };
    // Only the first eight bytes go into a failure message, as some needles are over 50,000 bytes
    // long.
    for (const Case& c : cases) EXPECT_EQ(ids(store->recent(100, c.search)), c.found) << c.search.substr(0, 8);
}

// What a search must find: entries whose text or raw text holds the needle, ASCII letters in any case,
// newest first and, at equal times, in the order they were stored.
std::vector<std::string> scanned(const std::vector<HistoryItem>& all, const std::string& needle) {
    // Folds A to Z only and works byte by byte. The bytes of other UTF-8 characters lie outside
    // that range, so "É" and "é" stay different, as they do in a search.
    const auto folded = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    // The order is taken over from the list passed in, which must therefore be an unfiltered
    // listing with a limit above the number of entries.
    std::vector<std::string> found;
    for (const auto& item : all)
        if (folded(item.text).find(folded(needle)) != std::string::npos ||
            folded(item.rawText).find(folded(needle)) != std::string::npos)
            found.push_back(item.id);
    return found;
}

TEST_F(HistoryTest, SearchesFindWhatAScanFindsAfterEveryKindOfWrite) {
    // The needles mix lengths below and above three characters, because searches of one or two
    // characters use an index of their own. Those with letters beyond ASCII must match only in the
    // case they are written in.
    const std::vector<std::string> needles{"alpha", "ALPHA", "pha be", "第一版", "beta", "gam", "ga", "G", "版",
                                           "一版", "new text", "Ünï", "ü", "ï"};
    // Compares each search with a scan of the current listing and then has SQLite check the
    // indexes, so a step that leaves an index out of date fails under its own name.
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        const auto all = store->recent(1000);
        for (const auto& needle : needles) EXPECT_EQ(ids(store->recent(1000, needle)), scanned(all, needle)) << needle;
        runSQL(folder / "History" / "history.sqlite", checkIndexes);
    };
    // The integer division gives three entries in a row the same time: E0 to E2 have 100, E3 to E5
    // have 101. This tests the order among equal times.
    for (int i = 0; i < 30; ++i)
        store->add(entry("E" + std::to_string(i), 100 + i / 3, i % 2 ? "alpha beta 第一版" : "Gamma", i % 3 ? "ALPHA" : "ünï"));
    check("adding, with equal times");
    // Moves E1 from time 100 to 200 and swaps all its words, so its earlier words must no longer
    // be found through it.
    store->add(entry("E1", 200, "replaced whole"));
    store->updateText("E2", "new text", "redone");
    check("replacing and updating");
    store->deleteItem("E3");
    // The cut-off is one day before this time, which is 102. E0, E2, E4 and E5 go; E1 was moved to
    // 200 and E3 is already deleted.
    store->prune(1, at(100 + 86'400 + 2)); // entries before 102
    check("deleting and pruning");
    HistoryStore other(folder / "Other");
    for (int i = 0; i < 5; ++i) other.add(entry("O" + std::to_string(i), 150, "imported alpha beta", "gamma"));
    other.add(entry("E10", 1, "an id the history has"));
    other.exportDatabase(folder / "other.sqlite");
    // Six entries are in the file, but E10 still exists here and is skipped, which leaves five.
    EXPECT_EQ(store->importDatabase(folder / "other.sqlite"), 5);
    check("importing");
    // Forced, because without limits this pass deletes nothing that would lead to a compaction by
    // itself.
    store->maintain({}, at(300), 600, true); // compaction
    check("compacting");
    store.reset();
    reopen();
    check("opening again");
    store->deleteAll();
    // Adds a fresh entry after the clearing, so the check covers an index that was emptied and
    // then written again.
    store->add(entry("last", 1, "alpha"));
    check("deleting everything");
}

// One and two characters are served by their own index, which has to keep every literal match. (LIKE
// reads a stored text only up to a NUL, so the NULs here end their texts.)
TEST_F(HistoryTest, ShortSearchesFindWhatAScanFinds) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"100% sure", "百分之百"},      {"snake_case", "蛇形"},   {"C:\\path", "back\\slash"},
        {"Éclair é", "ÉCLAIR"},         {"中文 mixed テキスト", "中英mixed"}, {"zero\0"s, "nul\0"s},
        {"broken \xff\xfe utf\xe4\xbb", "ab\xc3"}, {"quote \"q\" ", "'single'"}, {"AbC", "abc"},
        {"😀 emoji 😀x", "旗🇨🇳"},    {"a", "z"},
    };
    // The index serves as the time, so no two entries tie and the later pairs are listed first.
    for (std::size_t i = 0; i < texts.size(); ++i)
        store->add(entry("T" + std::to_string(i), static_cast<double>(i), texts[i].first, texts[i].second));
    // Includes LIKE's wildcards, quotes, a NUL at the end of a text, incomplete UTF-8 sequences
    // and halves of a flag, each of which has to be matched literally.
    const std::vector<std::string> needles = {
        "%", "_", "\\", "e_", "0%", "a", "A", "c", "Ab", "BC", "é", "É", "éc", "中", "中文", "xe", "テキ", "ト",
        "百", "分之", "\0"s, "o\0"s, "l\0"s, "\xff"s, "\xff\xfe"s, "\xe4\xbb"s, "\"", "\"q", "'", "😀", "😀x",
        "🇨", "🇨🇳", "旗🇨", "ab", "zz", "x", "蛇形",
    };
    const auto all = store->recent(100);
    for (const auto& needle : needles) EXPECT_EQ(ids(store->recent(100, needle)), scanned(all, needle)) << needle;
}

// Many candidates either way: all among the oldest entries, or spread over every age.
TEST_F(HistoryTest, SearchesWithManyCandidatesFindWhatAScanFindsWhateverTheirAge) {
    // Rows 0 to 699 are the oldest and hold the "archived" words, while the "odd" and "even" words
    // alternate over the whole range. One needle thus has its matches at the far end of the
    // listing, another has them everywhere.
    runSQL(folder / "History" / "history.sqlite",
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499)"
           " INSERT INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
           " SELECT 'E' || i, 1000 + i, CASE WHEN i < 700 THEN 'archived 归档' ELSE 'recent 最近' END,"
           " CASE WHEN i % 2 THEN 'odd 单' ELSE 'even' END, 1, 0, 'raw' FROM n;");
    const auto all = store->recent(2000);
    for (const std::string needle : {"archived", "归档", "归", "odd", "单", "even", "e"}) {
        SCOPED_TRACE(needle);
        auto expected = scanned(all, needle);
        // The search is limited to 200, so the scan is cut to the same length. For "archived" that
        // means E699 down to E500, although 800 newer entries do not match.
        expected.resize(std::min<std::size_t>(expected.size(), 200));
        EXPECT_EQ(ids(store->recent(200, needle)), expected);
    }
}

// Texts as LIKE reads them: a stray continuation byte is its own code point, a lead byte takes every
// continuation byte after it, and what decodes to no character is U+FFFD.
TEST_F(HistoryTest, ShortSearchesOfBrokenUTF8FindWhatLikeFinds) {
    const std::vector<std::string> texts = {
        "x\xA9y",           // ©
        "\xC3\xA9\xA9",     // U+3A69
        "\xE4\xBB",         // cut short: U+013B
        "\xE4\xBB" "a",
        "\xFF\xFE" "a",      // U+FFFD twice
        "\xED\xA0\x80",     // a surrogate: U+FFFD
        "\xC0\x80" "A",      // overlong: U+FFFD
        "\x80\xBF",
        "中\xA9",
        "A\xC2\xA9",        // valid
        "\xF4\x90\x80\x80", // beyond Unicode
        "\xC3\xA9\xA9\xA9\xA9\xA9\xA9", // more bits than a code point holds
    };
    // Every second entry carries its text again as raw text with a stray continuation byte added,
    // which may change how the last character reads.
    for (std::size_t i = 0; i < texts.size(); ++i)
        store->add(entry("T" + std::to_string(i), static_cast<double>(i), texts[i], i % 2 ? texts[i] + "\xA9" : "r"));
    // And rows of bytes at random from those that read differently.
    const std::string bytes = "aA\x80\xA9\xBB\xBF\xC2\xC3\xE4\xED\xF0\xFF";
    // A fixed seed makes the same rows on every run, so a failure can be repeated.
    std::uint32_t seed = 7;
    for (int i = 0; i < 150; ++i) {
        std::string text;
        // Lengths run from 1 to 7 bytes, since 1 + i % 7 starts over after every seventh row.
        for (int length = 1 + i % 7; length > 0; --length) {
            seed = seed * 1'103'515'245u + 12'345u;
            // Takes the higher bits, because the low bits of such a generator repeat after a short
            // period.
            text.push_back(bytes[(seed >> 16) % bytes.size()]);
        }
        store->add(entry("R" + std::to_string(i), 100.0 + i, text, "raw"));
    }
    const std::vector<std::string> characters = {"a", "A", "©", "\u0080", "\u00BB", "\u00BF", "\uFFFD", "Ļ",
                                                 "\u3A69", "中"};
    std::vector<std::string> needles = characters;
    // Ten characters and their hundred ordered pairs make 110 needles, which covers both lengths
    // that the short index serves.
    for (const auto& first : characters)
        for (const auto& second : characters) needles.push_back(first + second);
    const fs::path file = folder / "History" / "history.sqlite";
    // The comparison is meant for complete indexes, so the test stops here if any part is still to
    // be indexed.
    ASSERT_TRUE(indexesCaughtUp(file));
    // LIKE is the reference here and not scanned(), because a byte scan does not see that a stray
    // A9 byte reads as "©".
    for (const auto& needle : needles) EXPECT_EQ(ids(store->recent(1000, needle)), foundByLike(file, needle)) << needle;
    runSQL(file, checkIndexes);
}

// Any SQLite client may write the history: the shell, a restore script, an earlier release.
TEST_F(HistoryTest, ChangesByAClientWithoutOurTokenizerAreFoundByEverySearch) {
    store->add(entry("kept", 1, "alpha 第一版", "raw"));
    store->add(entry("changed", 2, "beta 旧文本", "raw"));
    store->add(entry("deleted", 3, "gamma 伽马", "raw"));
    store->add(entry("replaced", 4, "delta 三角", "raw"));
    const fs::path file = folder / "History" / "history.sqlite";
    // Covers the four ways a row can change: insert, update, delete and replace. Tokenizer::none
    // makes the connection one that lacks the store's tokenizer, so these statements fail if a
    // trigger in the file needs it.
    const auto changeElsewhere = [&] {
        runSQL(file,
               "INSERT INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
               " VALUES ('inserted', 5, 'omega 欧米茄', 'raw', 1, 0, 'raw');"
               "UPDATE history SET text = 'kappa 新文本' WHERE id = 'changed';"
               "DELETE FROM history WHERE id = 'deleted';"
               "INSERT OR REPLACE INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
               " VALUES ('replaced', 6, 'sigma 西格玛', 'raw', 1, 0, 'raw');",
               Tokenizer::none);
    };
    struct Case {
        std::string search;
        std::vector<std::string> found;
    };
    // For each new text there are searches of one, two and three characters, so both indexes are
    // asked. The words of the old texts must find nothing, which shows that no outdated match
    // remains.
    const std::vector<Case> cases = {
        {"茄", {"inserted"}},   {"米茄", {"inserted"}},  {"欧米茄", {"inserted"}}, {"omega", {"inserted"}},
        {"新", {"changed"}},    {"新文", {"changed"}},   {"新文本", {"changed"}},  {"旧", {}},
        {"旧文本", {}},         {"伽", {}},              {"伽马", {}},             {"gamma", {}},
        {"玛", {"replaced"}},   {"格玛", {"replaced"}},  {"三角", {}},             {"delta", {}},
        {"版", {"kept"}},       {"第一", {"kept"}},      {"第一版", {"kept"}},
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& c : cases) EXPECT_EQ(ids(store->recent(10, c.search)), c.found) << c.search;
    };

    // The searches that follow must be right at once, before the indexes have taken in the
    // changes.
    changeElsewhere(); // while the store is open
    check("the store open");
    store.reset();
    reopen();
    check("opened again");
    // Indexing goes on in the background after opening, so the test waits for it and then repeats
    // the same searches on finished indexes.
    EXPECT_TRUE(eventually([&] { return indexesCaughtUp(file); }));
    check("indexed");
    runSQL(file, checkIndexes);

    store.reset(); // and while the store is closed
    // Changes the time along with the text: "replaced" moves to 7 and has to be listed before
    // "kept" in the search below.
    runSQL(file, "UPDATE history SET text = 'kept 第一版', created_at = 7 WHERE id = 'replaced';", Tokenizer::none);
    reopen();
    EXPECT_TRUE(eventually([&] { return indexesCaughtUp(file); }));
    EXPECT_EQ(ids(store->recent(10, std::string("第一版"))), (std::vector<std::string>{"replaced", "kept"}));
    EXPECT_EQ(integerOf(file, "PRAGMA user_version"), 1);
    runSQL(file, checkIndexes);
}

// The build before wrote both indexes by triggers that other clients could not run. Opening drops them
// and keeps the indexes, but for the short searches' where it holds a text that the build before read
// otherwise than LIKE: broken UTF-8, or U+FFFF. (Here it holds that entry not at all.)
TEST_F(HistoryTest, AHistoryWhoseTriggersNeededOurTokenizerTakesWritesFromAnyClientOnceOpened) {
    struct Case {
        const char* name;
        std::string oddText;
        bool readOtherwise;
        std::string search; // what LIKE finds in it
    };
    const Case cases[] = {
        {"valid UTF-8", "'x©'", false, "x©"},
        {"broken UTF-8", "'x' || CAST(X'A9' AS TEXT)", true, "x©"},
        {"a noncharacter", "'x' || char(65535)", true, "x\uFFFD"},
    };
    const std::string kept = "INSERT INTO history VALUES ('kept', 5, 'written before', 'r', NULL, NULL, 1, 0, 'raw', NULL);";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        const fs::path file = folder / "History" / "history.sqlite";
        // The journals go together with the database, as a leftover write-ahead log does not
        // belong to the new file.
        for (const char* journal : {"", "-wal", "-shm"}) fs::remove(file.string() + journal);
        const std::string odd =
            "INSERT INTO history VALUES ('odd', 6, " + c.oddText + ", 'r', NULL, NULL, 1, 0, 'raw', NULL);";
        // Adds the odd entry while only the long searches' trigger exists and then drops that
        // trigger. The short index, created afterwards, starts without the entry.
        const std::string before =
            c.readOtherwise ? std::string(trigramIndexTrigger) + odd + "DROP TRIGGER history_search_insert;" : "";
        // The order of these parts decides what each index holds: "kept" is inserted last with
        // both triggers in place, and so is the odd entry when its text is valid.
        runSQL(file, std::string(tableWithoutRatings) + trigramIndex + before + shortSearchIndex +
                         triggersWritingBothIndexes + kept + (c.readOtherwise ? "" : odd));
        reopen();
        EXPECT_TRUE(eventually([&] { return indexesCaughtUp(file); }));
        EXPECT_EQ(ids(store->recent(10, c.search)), std::vector<std::string>{"odd"});
        runSQL(file, checkIndexes);
        // Succeeds only if the opening has dropped the triggers, as this connection cannot run
        // them.
        runSQL(file, "INSERT INTO history (id, created_at, text, raw_text, duration, latency, outcome)"
                     " VALUES ('other', 7, 'written elsewhere', 'raw', 1, 0, 'raw');",
                     Tokenizer::none);
        store->updateText("odd", "x\xA9 changed", "redone");
        EXPECT_EQ(ids(store->recent(10, std::string("written"))), (std::vector<std::string>{"other", "kept"}));
        // Asked before waiting for the indexes and again after it: the stray byte must read as "©"
        // both while the changed entry may still be unindexed and once it is indexed.
        EXPECT_EQ(ids(store->recent(10, std::string("©"))), std::vector<std::string>{"odd"});
        EXPECT_TRUE(eventually([&] { return indexesCaughtUp(file); }));
        EXPECT_EQ(ids(store->recent(10, std::string("©"))), std::vector<std::string>{"odd"});
        // Two characters, so the short index answers; "written" is in both texts, the one from
        // before the opening and the one from the other client.
        EXPECT_EQ(ids(store->recent(10, std::string("en"))), (std::vector<std::string>{"other", "kept"}));
        runSQL(file, checkIndexes);
    }
}

TEST_F(HistoryTest, AHistoryIndexedForLongSearchesOnlyGetsTheShortSearchIndexWhenOpened) {
    store.reset();
    const fs::path file = folder / "History" / "history.sqlite";
    fs::remove(file);
    runSQL(file, std::string(tableWithoutRatings) + trigramIndex + trigramIndexTrigger +
                     "INSERT INTO history VALUES ('kept', 5, '写在索引之前', 'r', NULL, NULL, 1, 0, 'raw', NULL);");
    reopen();
    // A search of two characters on a row that only the long index knew, asked directly after
    // opening.
    EXPECT_EQ(ids(store->recent(10, std::string("索引"))), std::vector<std::string>{"kept"});
    store->add(entry("new", 6, "写在之后"));
    // Rewrites an entry from before the opening. The next two searches ask for two and for three
    // characters, so both indexes must have followed the change.
    store->updateText("kept", "改写在前", "redone");
    EXPECT_EQ(ids(store->recent(10, std::string("写在"))), (std::vector<std::string>{"new", "kept"}));
    EXPECT_EQ(ids(store->recent(10, std::string("改写在"))), std::vector<std::string>{"kept"});
    // The SELECT fails if the table of the short index does not exist, so it proves that opening
    // created it.
    runSQL(file, std::string("SELECT 1 FROM history_grams LIMIT 1;") + checkIndexes);
}

TEST_F(HistoryTest, AnEarlierHistoryIsIndexedInPlaceWhenOpened) {
    store.reset();
    const fs::path file = folder / "History" / "history.sqlite";
    fs::remove(file);
    runSQL(file, std::string(tableWithoutRatings) +
                     "INSERT INTO history VALUES ('kept', 5, 'written before the index', 'r', NULL, NULL, 1, 0, 'raw', NULL);");
    reopen();
    // More than two characters and in another letter case, on a row written when the file had no
    // index at all.
    EXPECT_EQ(ids(store->recent(10, std::string("BEFORE the"))), std::vector<std::string>{"kept"});
    store->add(entry("new", 6, "written after"));
    EXPECT_EQ(ids(store->recent(10, std::string("written"))), (std::vector<std::string>{"new", "kept"}));
    // "af" occurs only in "written after", so the older entry must not be found.
    EXPECT_EQ(ids(store->recent(10, std::string("af"))), std::vector<std::string>{"new"});
    runSQL(file, checkIndexes);
}

TEST_F(HistoryTest, UpdatesChangeOnlyTheirEntryAndIgnoreUnknownIds) {
    store->add(entry("A", 10, "before"));
    store->add(entry("B", 20, "other"));
    store->updateText("A", "after", "redone");
    store->setRating("B", -1);
    // The three calls with an unknown id must neither create a row nor touch A or B; the size
    // check below would show an extra entry.
    store->updateText("missing", "x", "ok");
    store->setRating("missing", 1);
    store->deleteItem("missing");
    const auto items = store->recent(10);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, "after");
    EXPECT_EQ(items[1].outcome, "redone");
    EXPECT_EQ(items[1].rating, 0);
    EXPECT_EQ(items[0].text, "other");
    EXPECT_EQ(items[0].rating, -1);
}

TEST_F(HistoryTest, TextsAreBoundAsValuesNotSQL) {
    const std::string hostile = "x'); DROP TABLE history; --";
    // The same string is used as id and as text, so it passes through the insert, the update's
    // condition and the listing. Pasted into a statement, it would end the literal and drop the
    // table.
    store->add(entry(hostile, 10, hostile));
    store->updateText(hostile, "'", "ok");
    EXPECT_EQ(store->recent(10, std::string("'")).size(), 1u);
    EXPECT_EQ(store->recent(10).at(0).id, hostile);
}

TEST_F(HistoryTest, DeleteRemovesTheEntryAndItsRecordingOnly) {
    store->add(withAudio(entry("A", 10)));
    store->add(withAudio(entry("B", 20)));
    store->add(entry("C", 30));
    store->deleteItem("A");
    store->deleteItem("C");
    EXPECT_EQ(ids(store->recent(10)), std::vector<std::string>{"B"});
    EXPECT_FALSE(fs::exists(audio("A")));
    EXPECT_TRUE(fs::exists(audio("B")));
}

TEST_F(HistoryTest, DeleteAllLeavesAnEmptyTableAndAnEmptyPrivateAudioFolder) {
    store->add(withAudio(entry("A", 10)));
    // No entry refers to this file; clearing empties the whole folder and not just the recordings
    // that rows name.
    Files::writeAtomically(folder / "History" / "audio" / "stray.wav", "x");
    store->deleteAll();
    EXPECT_TRUE(store->recent(10).empty());
    EXPECT_TRUE(fs::is_empty(folder / "History" / "audio"));
    EXPECT_EQ(fs::status(folder / "History" / "audio").permissions() & fs::perms::all, fs::perms::owner_all);
    // The folder must be usable right after the clearing, without opening the store again.
    ASSERT_TRUE(store->saveAudio(std::vector<float>{0.1f}, "N"));
}

// Clearing goes as far as what was said before it was asked for, as it does for the entries: a quit that
// writes a dictation said before it while the clearing still waits behind another program's lock keeps
// nothing the clearing spares; what was said since stays.
TEST_F(HistoryTest, DeleteAllTakesWhatAQuitKeptOfWhatWasSaidBeforeItAndNothingSaidSince) {
    UnfinishedDictations kept(folder / "History");
    // Clearing compares with the real time at which it was asked for, so the dictations are dated
    // around the real clock, 60 and 30 seconds before it and 60 after.
    const double now = UnixTime::seconds(std::chrono::system_clock::now());
    const auto dictation = [](const std::string& id, double created) {
        return UnfinishedDictations::Dictation{entry(id, created), false, std::vector<float>(1600, 0.25f)};
    };
    ASSERT_TRUE(kept.keep(dictation("BEFORE", now - 60)));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "History" / "history.sqlite").c_str(), &other), SQLITE_OK);
    // Lets this connection wait up to five seconds if the store is still at work, instead of
    // failing to get the lock.
    sqlite3_busy_timeout(other, 5000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Returns while the lock is still held; the clearing itself has to wait on the queue until the
    // ROLLBACK below.
    store->deleteAll();
    // Written after the clearing was asked for but dated before it. What decides is when it was
    // said, not when the file appeared.
    ASSERT_TRUE(kept.keep(dictation("SAID-BEFORE-KEPT-SINCE", now - 30)));
    ASSERT_TRUE(kept.keep(dictation("SINCE", now + 60)));
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    store->recent(1); // after the clearing
    const auto left = kept.all();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].item.id, "SINCE");
}

// The user dictated D and cleared everything, and the quit came while the history's queue was held: the
// quit kept D and the clearing. The next start clears D before anything else, and says from when.
TEST_F(HistoryTest, AClearingKeptForTheNextStartTakesADictationSaidBeforeIt) {
    // Cut to whole milliseconds so that the time can be compared for equality after it has been
    // written to disk and read back.
    const auto clearing = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const double said = UnixTime::seconds(clearing) - 5;
    const fs::path next = folder / "Next";
    {
        // The block ends the object's life before the store opens the folder, as the end of the
        // earlier run would.
        QueuedHistoryEdits edits(next);
        edits.queued({.kind = QueuedHistoryEdits::Edit::Kind::clearing, .at = clearing});
        ASSERT_TRUE(edits.keep());
    }
    UnfinishedDictations kept(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the quit writes D after the clearing
    ASSERT_TRUE(kept.keep({entry("D", said, "said before the clearing"), true, {}}));

    // Opening finds both the kept clearing and the kept dictation. D was said five seconds before
    // the clearing, so it must go even though its file is the newer one.
    HistoryStore started(next);
    EXPECT_EQ(started.clearedBefore(), clearing);
    started.recent(1); // after the kept clearing
    EXPECT_TRUE(kept.all().empty());
}

// A deleted entry's text, and every text a clearing takes, leave the database's files while the store
// stays open: none is left in the write-ahead log for a later reader of the disk.
TEST_F(HistoryTest, ADeletionAndAClearingLeaveTheirTextsInNoFile) {
    // Searches the raw bytes, so it also finds text in freed pages or old log frames that no query
    // would return. A missing file counts as not holding the text.
    const auto onDisk = [this](const std::string& text) {
        for (const char* name : {"history.sqlite", "history.sqlite-wal"}) {
            const auto bytes = Files::read(folder / "History" / name);
            if (bytes && bytes->find(text) != std::string::npos) return true;
        }
        return false;
    };
    store->add(entry("A", 10, "unique-deleted-text-7f3a"));
    store->add(entry("B", 20, "unique-cleared-text-91c2"));
    // Without this, the later checks could pass because the text had never reached the disk in the
    // form searched for.
    ASSERT_TRUE(onDisk("unique-deleted-text-7f3a"));
    store->deleteItem("A");
    store->recent(1); // after the deletion
    EXPECT_FALSE(onDisk("unique-deleted-text-7f3a"));
    // The other entry's text must still be there, so the deletion has not simply emptied
    // everything.
    EXPECT_TRUE(onDisk("unique-cleared-text-91c2"));
    store->deleteAll();
    store->recent(1);
    EXPECT_FALSE(onDisk("unique-cleared-text-91c2"));
}

TEST_F(HistoryTest, ExportMakesACompactCopyThatReplacesAnEarlierOne) {
    store->add(entry("A", 10));
    // The apostrophe would break a statement that put the path between quotes without escaping it.
    const fs::path target = folder / "it's a backup.sqlite";
    store->exportDatabase(target);
    store->add(entry("B", 20));
    // The target exists by now; the second export has to replace it, and the count of 2 below
    // shows the copy is the new one.
    store->exportDatabase(target);

    HistoryStore copy(folder / "Copy");
    EXPECT_EQ(copy.importDatabase(target), 2);
    EXPECT_EQ(ids(copy.recent(10)), (std::vector<std::string>{"B", "A"}));
    EXPECT_THROW(store->exportDatabase(folder / "no such folder" / "x.sqlite"), HistoryStore::StoreError);
}

TEST_F(HistoryTest, ImportAddsOnlyNewIdsWithoutRatingsAndKeepsExistingEntries) {
    store->add(entry("A", 10, "mine"));
    store->setRating("A", 1);
    HistoryStore other(folder / "Other");
    // The same id with another text and time. Importing must leave the existing entry as it is,
    // with its rating.
    other.add(entry("A", 11, "theirs"));
    other.add(withAudio(entry("B", 20), other));
    other.setRating("B", -1);
    other.exportDatabase(folder / "other.sqlite");

    EXPECT_EQ(store->importDatabase(folder / "other.sqlite"), 1);
    const auto items = store->recent(10);
    ASSERT_EQ(ids(items), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(items[1].text, "mine");
    EXPECT_EQ(items[1].rating, 1);
    // B was rated -1 in the other store; ratings are not taken over, so it arrives with 0.
    EXPECT_EQ(items[0].rating, 0);
    EXPECT_EQ(items[0].audioFile, "audio/B.wav"); // the store's own form is kept

    // Every id in its own export is already known, so importing it adds nothing.
    store->exportDatabase(folder / "own.sqlite");
    EXPECT_EQ(store->importDatabase(folder / "own.sqlite"), 0);
}

TEST_F(HistoryTest, ImportTakesADatabaseMadeBeforeRatingsExisted) {
    runSQL(folder / "old.sqlite",
           std::string(tableWithoutRatings) + "INSERT INTO history VALUES ('old', 5, 't', 'r', NULL, NULL, 1, 0, 'raw', NULL);");
    EXPECT_EQ(store->importDatabase(folder / "old.sqlite"), 1);
    // The source has no rating column, and the entry gets the neutral 0.
    EXPECT_EQ(store->recent(10).at(0).rating, 0);
}

TEST_F(HistoryTest, ImportRefusesWhatIsNoHistoryDatabaseAndAddsNothing) {
    store->add(entry("A", 10));
    Files::writeAtomically(folder / "noise.sqlite", std::string(8192, 'n'));
    runSQL(folder / "other-table.sqlite", "CREATE TABLE notes (id TEXT);");
    // Has a table of the right name but lacks some columns, so checking for the name alone would
    // not be enough.
    runSQL(folder / "missing-column.sqlite",
           "CREATE TABLE history (id TEXT PRIMARY KEY, created_at REAL, text TEXT, raw_text TEXT);"
           "INSERT INTO history VALUES ('x', 1, 't', 'r');");
    // The view offers the right name and all the columns, but it is not a table and is refused all
    // the same.
    runSQL(folder / "view.sqlite", std::string(tableWithoutRatings) +
                                       "ALTER TABLE history RENAME TO rows;"
                                       "CREATE VIEW history AS SELECT * FROM rows;");
    for (const char* name :
         {"noise.sqlite", "other-table.sqlite", "missing-column.sqlite", "view.sqlite", "absent.sqlite"}) {
        EXPECT_THROW(store->importDatabase(folder / name), HistoryStore::StoreError) << name;
        // Checked after each refusal, so a partly finished import would be seen with the file that
        // caused it.
        EXPECT_EQ(ids(store->recent(10)), std::vector<std::string>{"A"}) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "absent.sqlite")); // attached read-only: never created

    runSQL(folder / "good.sqlite", std::string(tableWithoutRatings) +
                                       "INSERT INTO history VALUES ('B', 5, 't', 'r', NULL, NULL, 1, 0, 'raw', NULL);");
    EXPECT_EQ(store->importDatabase(folder / "good.sqlite"), 1); // a refused import left nothing attached
}

TEST_F(HistoryTest, ImportOnlyReadsTheSourceFile) {
    HistoryStore other(folder / "Other");
    other.add(entry("B", 20));
    other.exportDatabase(folder / "other.sqlite");
    const auto before = Files::read(folder / "other.sqlite");
    // Without write permission the import can only succeed if it needs none. The bytes are
    // compared too, and no journal may appear beside the file.
    fs::permissions(folder / "other.sqlite", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(store->importDatabase(folder / "other.sqlite"), 1);
    EXPECT_EQ(Files::read(folder / "other.sqlite"), before);
    EXPECT_FALSE(fs::exists(folder / "other.sqlite-wal"));
}

// A backup from elsewhere may carry audio paths that point out of the history folder, or at another
// entry's recording. None of them may survive the import, so that maintenance and deletion never
// reach those files.
TEST_F(HistoryTest, ImportedAudioPathsOutsideTheStoresOwnFormAreDropped) {
    const fs::path victim = folder / "victim.wav";
    Files::writeAtomically(victim, "precious");
    store->add(withAudio(entry("KEEP", 1)));
    // The rows try a relative path, an absolute one, one that starts in the audio folder and
    // climbs out, an id that climbs out itself, another entry's recording, and the right path
    // stored as a blob. Only GOOD has the form the store writes: text that reads audio/, the
    // entry's own id, .wav.
    runSQL(folder / "crafted.sqlite",
           std::string(tableWithoutRatings) + "INSERT INTO history VALUES"
                                    " ('up', 10, 't', 'r', NULL, NULL, 1, 0, 'raw', '../../victim.wav'),"
                                    " ('absolute', 11, 't', 'r', NULL, NULL, 1, 0, 'raw', '" +
               victim.string() +
               "'),"
               " ('inside', 12, 't', 'r', NULL, NULL, 1, 0, 'raw', 'audio/../../victim.wav'),"
               " ('../../victim', 13, 't', 'r', NULL, NULL, 1, 0, 'raw', 'audio/../../victim.wav'),"
               " ('other', 14, 't', 'r', NULL, NULL, 1, 0, 'raw', 'audio/KEEP.wav'),"
               " ('blob', 15, 't', 'r', NULL, NULL, 1, 0, 'raw', CAST('audio/blob.wav' AS BLOB)),"
               " ('GOOD', 16, 't', 'r', NULL, NULL, 1, 0, 'raw', 'audio/GOOD.wav');");
    // All seven rows are imported; an unusable path costs an entry only its reference, not its
    // text.
    EXPECT_EQ(store->importDatabase(folder / "crafted.sqlite"), 7);
    for (const auto& item : store->recent(10)) {
        if (item.id == "GOOD" || item.id == "KEEP")
            EXPECT_EQ(item.audioFile, "audio/" + item.id + ".wav");
        else
            EXPECT_FALSE(item.audioFile) << item.id;
    }

    // A cap of 0 asks for every recording to go, the case in which a path that had survived would
    // reach the victim's file.
    const auto report = store->maintain({std::nullopt, std::nullopt, 0}, at(100), 0, true);
    EXPECT_EQ(report.audioDeleted, 1);        // KEEP's own recording, by the cap of 0
    EXPECT_EQ(report.missingAudioCleared, 1); // GOOD came without its file
    // Deleting an entry also removes its recording, so this is the second way by which a stored
    // path could lead to a file.
    for (const auto& item : store->recent(10)) store->deleteItem(item.id);
    EXPECT_TRUE(store->recent(10).empty()); // after the queued deletes
    EXPECT_EQ(Files::read(victim), "precious");
}

// The live database may also have been replaced by hand: the store itself never follows a stored path
// out of the audio folder.
TEST_F(HistoryTest, StoredAudioPathsThatLeaveTheAudioFolderAreNeverFollowed) {
    const fs::path victim = folder / "victim.wav";
    Files::writeAtomically(victim, "precious");
    Files::writeAtomically(folder / "History" / "history.sqlite-keep", "db"); // inside the folder, not audio
    // The paths cover climbing out, an absolute path, a file in the history folder that is not
    // audio, the audio folder itself, its parent, and a NUL that would hide the rest of the path
    // from functions taking C strings.
    const std::vector<std::string> paths = {"../victim.wav", victim.string(), "audio/../../victim.wav",
                                            "audio/../history.sqlite-keep", "audio/", "audio/..",
                                            "audio/x\0/../../../victim.wav"s};
    for (size_t i = 0; i < paths.size(); ++i) {
        auto item = entry("P" + std::to_string(i), 10);
        item.audioFile = paths[i];
        store->add(item);
    }
    // All entries share the time 10 and so are listed in the order they were stored. The last one
    // holds the NUL, which shows that the path was stored in full and not cut short.
    EXPECT_EQ(store->recent(10).back().audioFile, paths.back());

    // An audio age of 0 days and a cap of 0 bytes call for every recording to be removed. The
    // seven paths are cleared as missing instead, and no file is deleted for them.
    const auto report = store->maintain({std::nullopt, 0, 0}, at(100), 0, false);
    EXPECT_EQ(report.audioDeleted, 0);
    EXPECT_EQ(report.missingAudioCleared, static_cast<int>(paths.size()));
    // Maintenance has cleared the references of the first entries, so new ones carry the same
    // paths into deleteItem.
    for (size_t i = 0; i < paths.size(); ++i) {
        auto item = entry("Q" + std::to_string(i), 10);
        item.audioFile = paths[i];
        store->add(item);
        store->deleteItem(item.id);
    }
    // Counts only the seven P entries, as the Q entries were deleted one by one before.
    EXPECT_EQ(store->prune(0, at(100)), static_cast<int>(paths.size()));
    EXPECT_EQ(Files::read(victim), "precious");
    EXPECT_TRUE(fs::exists(folder / "History" / "history.sqlite-keep"));
    // The id becomes part of the file name, so one that climbs out of the audio folder is refused
    // and nothing is written two levels up.
    EXPECT_FALSE(store->saveAudio(std::vector<float>{0.0f}, "../../escape"));
    EXPECT_FALSE(fs::exists(folder / "escape.wav"));
}
