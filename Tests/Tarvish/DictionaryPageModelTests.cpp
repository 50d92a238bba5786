// The dictionary page's view models over a recording application model: search, add and delete, the
// learned list's rule and its delete, the origin badges, the sheets' enabled rules and the CSV bytes.
#include "FakeDictionaryApp.h"
#include "Support/LogTail.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/Dictionary/DictionaryCSV.h"
#include "Tarvish/Dictionary/DictionaryTabModel.h"
#include "Tarvish/Dictionary/OriginBadge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tarvish {
namespace {

using testing::FakeDictionaryApp;
using Source = TermOrigin::Source;
using Strings = std::vector<std::string>;

// Keeps the page's own order, so comparing the result with a list checks the order of the rows as
// well as their terms.
Strings termsOf(const std::vector<DictionaryTabModel::TermEntry>& entries) {
    Strings terms;
    for (const auto& entry : entries) terms.push_back(entry.term);
    return terms;
}

// Stamps the origin with the current time. Without arguments it is a term learned from usage with
// no evidence, the case the evidence tests use for empty text.
TermOrigin learnedOrigin(Source source = Source::usage, Strings evidence = {}) {
    return {source, std::chrono::system_clock::now(), std::move(evidence)};
}

// Readers that nothing calls: these tests never import.
TermImports::Sources noSources() { return {}; }

// The members depend on their order: page is built from app and main, so it comes last and is
// destroyed first, and both outlive it.
class DictionaryPageTest : public ::testing::Test {
protected:
    FakeDictionaryApp app;
    testing::ManualExecutor main;
    // The last argument runs a task at once on the calling thread, so work handed to it has
    // finished when the call returns and no test has to wait.
    DictionaryTabModel page{app, main, noSources(), [](Task task) { task(); }};
};

// ---- Search, add, delete

TEST_F(DictionaryPageTest, SearchIgnoresSurroundingSpacesAndLetterCaseAndCountsTheWholeDictionary) {
    app.current.dictionary = {"Kubernetes", "kubectl", "语音识别"};
    // The query is trimmed to "KUB" and compared without regard to case, so both "Kubernetes" and
    // "kubectl" match, in dictionary order. The Chinese term does not.
    page.query = "  KUB\t";
    EXPECT_EQ(termsOf(page.filtered()), (Strings{"Kubernetes", "kubectl"}));
    EXPECT_FALSE(page.noMatchText());
    page.query = "nothing";
    EXPECT_TRUE(page.filtered().empty());
    EXPECT_EQ(page.noMatchText(), "没有匹配的词条，换个关键词试试。") << "an empty list says why";
    EXPECT_FALSE(page.dictionaryEmpty());
    // The count ignores the query: it stays at 3 while the filtered list is empty.
    EXPECT_EQ(page.countText(), "3 个词条");
    // A query of blanks alone trims to nothing and filters nothing, so all three terms come back.
    page.query = " ";
    EXPECT_EQ(page.filtered().size(), 3u);
}

TEST_F(DictionaryPageTest, EmptyDictionaryShowsZeroAndCannotBeExported) {
    EXPECT_TRUE(page.dictionaryEmpty());
    // The query is set on purpose: with terms present it would bring up the no-match line, so this
    // shows that the empty dictionary is tested for as well.
    page.query = "nothing";
    EXPECT_FALSE(page.noMatchText()) << "the empty dictionary has its own line";
    EXPECT_EQ(page.countText(), "0 个词条");
    EXPECT_FALSE(page.canExport());
}

TEST_F(DictionaryPageTest, AddSplitsAtBothKindsOfCommaAddsByHandAndAlwaysEmptiesTheField) {
    app.current.dictionary = {"Kubernetes"};
    // Splits into three pieces, at the ASCII comma and at the full-width one. "kubernetes" differs
    // from the existing entry only in case, so it is dropped and the old spelling stays; the other
    // two are appended in the order typed.
    page.newTerm = "kubernetes, 张三，Tarvish";
    ASSERT_TRUE(page.canAdd());
    page.add();
    EXPECT_EQ(app.current.dictionary, (Strings{"Kubernetes", "张三", "Tarvish"}));
    // Both new terms travel in one addition, marked as typed by hand and without evidence.
    ASSERT_EQ(app.additions.size(), 1u);
    EXPECT_EQ(app.additions[0].source, Source::manual);
    EXPECT_TRUE(app.additions[0].evidence.empty());
    EXPECT_EQ(page.newTerm, "");

    page.newTerm = " \t ";
    EXPECT_FALSE(page.canAdd());
}

TEST_F(DictionaryPageTest, DeleteRemovesEveryEqualEntryButKeepsOtherLetterCases) {
    // "é" written precomposed and as e with a combining accent are the same term.
    app.current.dictionary = {"Café", "café", "Cafe\u0301", "CAFÉ"};
    // Equality here is canonical equivalence but sensitive to case: the first and third entries
    // go, "café" and "CAFÉ" stay.
    page.remove("Café");
    EXPECT_EQ(app.current.dictionary, (Strings{"café", "CAFÉ"}));
    // Two entries vanish in a single settings write; one write per entry would make this 2.
    EXPECT_EQ(app.settingsWrites, 1);
}

TEST_F(DictionaryPageTest, TermRowsCarryTheirOriginAndOnlyLearnedOnesShowABadge) {
    app.current.dictionary = {"Manual", "Learned", "Unknown"};
    // Origins are filed under the lower-case form of a term, while the dictionary keeps "Manual"
    // as written, so this also covers the lookup by key.
    app.origins["manual"] = learnedOrigin(Source::manual);
    app.origins["learned"] = learnedOrigin(Source::edit);
    const auto entries = page.filtered();
    // A hand-added term has an origin and still gets no badge; "Unknown" below has no origin at
    // all. Both cases end without a badge, for different reasons.
    EXPECT_FALSE(OriginBadge::shownInTermRow(entries[0].origin));
    EXPECT_TRUE(OriginBadge::shownInTermRow(entries[1].origin));
    EXPECT_FALSE(entries[2].origin.has_value());
    EXPECT_FALSE(OriginBadge::shownInTermRow(entries[2].origin));
    EXPECT_EQ(OriginBadge::label(Source::imported), "导入");
    EXPECT_EQ(OriginBadge::label(Source::manual), "手动添加");
    EXPECT_EQ(OriginBadge::label(Source::edit), "你改过");
    EXPECT_EQ(OriginBadge::label(Source::context), "上下文里写过");
    EXPECT_EQ(OriginBadge::label(Source::usage), "常说");
}

TEST(DictionarySheets, LinkNeedsLowerCaseHttpAndPasteNeedsOneVisibleCharacter) {
    struct Case {
        std::string text;
        bool link;
        bool paste;
    };
    // The link may stand anywhere in the text, as in the fifth case, but its scheme must be in
    // lower case: the upper-case address can only be pasted as words. Blanks and line breaks alone
    // are enough for neither sheet.
    for (const auto& c : std::vector<Case>{{"", false, false},
                                           {" \n\t\n ", false, false},
                                           {"plain words", false, true},
                                           {"HTTPS://EXAMPLE.COM", false, true},
                                           {"word\nsee https://example.com", true, true},
                                           {"x", false, true}}) {
        EXPECT_EQ(DictionaryTabModel::linkSheetCanImport(c.text), c.link) << c.text;
        EXPECT_EQ(DictionaryTabModel::pasteSheetCanImport(c.text), c.paste) << c.text;
    }
}

// ---- Recently learned

class RecentlyLearnedTest : public DictionaryPageTest {
protected:
    // Numbering starts at 0 in each call, so learn(8) followed by learn(1) appends "Term0" to both
    // lists a second time. The section then lists nine rows, one for each memory entry.
    void learn(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string term = "Term" + std::to_string(i);
            app.current.dictionary.push_back(term);
            app.learned.push_back({VocabularyMemory::key(term), learnedOrigin()});
        }
        // The section keeps its list until a change is announced, so a test that writes to the
        // fake's fields directly has to call this before it reads the section.
        app.changed();
    }
    RecentlyLearned& section() { return page.recentlyLearned(); }
};

TEST_F(RecentlyLearnedTest, OnlyTermsStillInTheDictionaryAreListedAndCounted) {
    // Reading the list while it is empty lets the section work it out once, so the later checks
    // also show that changed() makes it start afresh.
    EXPECT_TRUE(section().learned().empty());
    app.current.dictionary = {"Kept"};
    // "gone" is still in the memory but matches no dictionary entry, so one of the two is listed,
    // in the dictionary's spelling and not as the lower-case key.
    app.learned = {{"gone", learnedOrigin()}, {"kept", learnedOrigin()}};
    app.changed();
    ASSERT_EQ(section().learned().size(), 1u);
    EXPECT_EQ(section().learned()[0].term, "Kept");
    EXPECT_EQ(section().countText(), "1 个");
}

TEST_F(RecentlyLearnedTest, EightRowsShowWithoutToggleAndNineCollapseToEight) {
    // Eight is the limit: exactly eight rows are shown in full, and the ninth brings the toggle
    // and folds the list back to eight. The toggle's text counts all nine, not the one hidden row.
    learn(8);
    EXPECT_EQ(section().rows().size(), 8u);
    EXPECT_FALSE(section().showsToggle());

    learn(1);
    EXPECT_EQ(section().rows().size(), 8u);
    ASSERT_TRUE(section().showsToggle());
    EXPECT_EQ(section().toggleText(), "显示全部 9 个");
    section().toggle();
    EXPECT_EQ(section().rows().size(), 9u);
    EXPECT_EQ(section().toggleText(), "收起");
    section().toggle();
    EXPECT_EQ(section().rows().size(), 8u);
}

TEST_F(RecentlyLearnedTest, MixedCaseEntryIsShownAsWrittenAndDeletedInEveryCase) {
    app.current.dictionary = {"Other", "GitHub", "github", "GITHUB"};
    app.learned = {{"github", learnedOrigin(Source::context, {"one", "two", "three"})}};
    app.changed();
    // One memory key matches three spellings in the dictionary. They make a single row, which
    // shows the first of them in dictionary order, "GitHub".
    const auto rows = section().learned();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].term, "GitHub");
    // The row has space for the last piece of evidence, and the tooltip joins all three with line
    // breaks. Without evidence both are empty strings.
    EXPECT_EQ(RecentlyLearned::evidenceLine(rows[0].origin), "three");
    EXPECT_EQ(RecentlyLearned::tooltip(rows[0].origin), "one\ntwo\nthree");
    EXPECT_EQ(RecentlyLearned::evidenceLine(learnedOrigin()), "");
    EXPECT_EQ(RecentlyLearned::tooltip(learnedOrigin()), "");

    // Unlike the page's own remove, which keeps other letter cases, removing a learned term takes
    // all three spellings and leaves "Other".
    section().remove(rows[0].term);
    EXPECT_EQ(app.current.dictionary, (Strings{"Other"}));
}

// A draw reads the list for its rows, its count and its toggle: the vocabulary is asked once per change.
TEST_F(RecentlyLearnedTest, TheListIsWorkedOutOncePerChangeNotPerDraw) {
    learn(9);
    // Taken after learn() has announced its change and before the first draw, so the single read
    // that the three draws share falls inside the measured span.
    const int before = app.learnedReads;
    for (int draw = 0; draw < 3; ++draw) {
        EXPECT_EQ(section().rows().size(), 8u);
        EXPECT_EQ(section().countText(), "9 个");
        EXPECT_TRUE(section().showsToggle());
        EXPECT_EQ(section().toggleText(), "显示全部 9 个");
    }
    // Unfolding changes how many rows are shown, not the list behind them, so it costs no read.
    section().toggle();
    EXPECT_EQ(section().rows().size(), 9u);
    EXPECT_EQ(app.learnedReads, before + 1);

    // Removing a term changes the dictionary and so discards the kept list: the next count reads
    // the vocabulary once more, giving before + 2.
    section().remove("Term0");
    EXPECT_EQ(section().countText(), "8 个");
    EXPECT_EQ(app.learnedReads, before + 2);
}

// ---- CSV export

std::string hex(const std::string& bytes) {
    std::ostringstream out;
    // Each byte passes through unsigned char first: where char is signed, a byte such as E8 would
    // otherwise widen to FFFFFFE8. Values below 16 get a leading zero, so a line feed prints as
    // 0A.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i ? " " : "") << std::uppercase << std::hex << (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) < 16 ? "0" : "")
            << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    return out.str();
}

TEST(DictionaryCSVBytes, FieldsAreQuotedOnlyForCommasAndLineBreaks) {
    // Records are separated by line feeds and the last one has none after it.
    EXPECT_EQ(DictionaryCSV::encode({"Kubernetes", "Foo, Inc.", "语音识别"}),
              "word\nKubernetes\n\"Foo, Inc.\"\n语音识别");
    // substr(5) skips the header "word" and its line feed. The comma forces quoting: an opening
    // quote, a and the comma, then b between two doubled quotes, then the closing quote.
    EXPECT_EQ(hex(DictionaryCSV::encode({"a,\"b\""}).substr(5)), "22 61 2C 22 22 62 22 22 22");
    // Quotes alone do not cause quoting, so this term is written exactly as it stands.
    EXPECT_EQ(hex(DictionaryCSV::encode({"\"hi\""}).substr(5)), "22 68 69 22");
    EXPECT_EQ(DictionaryCSV::encode({"语音，识别"}), "word\n语音，识别");
    // Without terms the header remains, this time ending in its line feed.
    EXPECT_EQ(hex(DictionaryCSV::encode({})), "77 6F 72 64 0A");
    // A line break inside a term would otherwise split it into two records.
    EXPECT_EQ(DictionaryCSV::encode({"two\nlines", "cr\r\"x\""}), "word\n\"two\nlines\"\n\"cr\r\"\"x\"\"\"");
}

std::string contents(const std::filesystem::path& file) {
    // Binary mode keeps line breaks as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(DictionaryPageTest, ExportReplacesAnExistingFileWholeAndReportsAFailedWrite) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "词典.csv";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export. It is longer than the 15 new bytes, so an overwrite that did not truncate would
    // leave a tail behind.
    std::ofstream(file) << "an older and much longer content than the export\n";
    app.current.dictionary = {"Kubernetes"};
    ASSERT_TRUE(page.canExport());
    page.exportCSV(file);
    EXPECT_FALSE(page.exportNote().has_value());
    EXPECT_EQ(contents(file), "word\nKubernetes");

    const testing::LogTail log;
    // The parent folder does not exist, so the write has to fail. The failure shows up both in the
    // log and as a note on the page, and the dictionary is untouched.
    page.exportCSV(folder.path() / "missing" / "词典.csv");
    const auto logged = log.messages();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.starts_with("dictionary: export to "); }));
    ASSERT_TRUE(page.exportNote().has_value());
    EXPECT_NE(page.exportNote()->find("没能导出词典"), std::string::npos);
    EXPECT_EQ(app.current.dictionary, (Strings{"Kubernetes"}));
}

// The export is the user's own file: it gets its suffix when they typed none, and the rights their
// umask gives a new file.
TEST_F(DictionaryPageTest, ExportAddsTheSuffixAndFollowsTheUmask) {
    testing::TemporaryFolder folder;
    app.current.dictionary = {"Kubernetes"};
    struct Case {
        const char* typed;
        const char* written;
        mode_t umask;
        std::filesystem::perms mode;
    };
    using std::filesystem::perms;
    // A new file starts from 0666 less the umask: 077 gives 0600, 022 gives 0644 and 027 gives
    // 0640. The suffix is recognised in either case, so "shared.CSV" keeps its name, while another
    // suffix is kept and .csv is put after it.
    const Case cases[] = {
        {"mine", "mine.csv", 077, perms::owner_read | perms::owner_write},
        {"shared.CSV", "shared.CSV", 022, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
        {"notes.txt", "notes.txt.csv", 027, perms::owner_read | perms::owner_write | perms::group_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The umask belongs to the whole process, so it is put back right after the export, before
        // an ASSERT can leave the test.
        const mode_t previous = ::umask(c.umask);
        page.exportCSV(folder.path() / c.typed);
        ::umask(previous);
        const auto written = folder.path() / c.written;
        ASSERT_TRUE(std::filesystem::exists(written));
        EXPECT_EQ(contents(written), "word\nKubernetes");
        EXPECT_EQ(std::filesystem::status(written).permissions(), c.mode);
    }
}

} // namespace
} // namespace tarvish
