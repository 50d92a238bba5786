// The dictionary page's imports over recording readers: how candidates are counted and ordered, which
// texts are links and which files are word lists, the consent question, link failures, the review
// filter and sheet, and one import at a time.
#include "FakeDictionaryApp.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/Dictionary/DictionaryTabModel.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace tarvish {
namespace {

using testing::FakeDictionaryApp;
using Strings = std::vector<std::string>;
using Candidates = std::vector<TermImports::Candidate>;

// Drops the details and ticks, so that a test can compare the terms and their order alone.
Strings termsOf(const ImportReview& review) {
    Strings terms;
    for (const auto& item : review.items) terms.push_back(item.term);
    return terms;
}

// Holds a page whose readers, consent answer and executors are all under the test's control.
// Background tasks wait in a queue until runBackground(), so a test can look at the state between
// the start of an import and its result, or cancel in between.
class TermImportsTest : public ::testing::Test {
protected:
    TermImportsTest() {
        // Answers at once with whatever `consent` holds at that moment, and keeps the question so
        // that its wording and the number of times it was asked can be checked.
        page.imports().askConsent = [this](const TermImports::ConsentQuestion& question) {
            questions.push_back(question);
            return consent;
        };
    }

    TermImports::Sources sources() {
        TermImports::Sources sources;
        sources.folderTexts = [this](const std::filesystem::path&, std::size_t files, std::size_t chars) {
            // The reading limits are checked here, so each folder import in these tests verifies
            // them. The path is ignored: the notes are whatever the test put in `texts`.
            EXPECT_EQ(files, 3000u);
            EXPECT_EQ(chars, 3'000'000u);
            return texts;
        };
        sources.fileText = [this](const std::filesystem::path& file) -> std::optional<std::string> {
            // Recorded before the unreadable case returns, so filesRead lists the attempts, not
            // the successes.
            filesRead.push_back(file.filename().string());
            if (file.filename() == "unreadable.pdf") return std::nullopt;
            return "uses Kubernetes and Kubernetes, see " + file.filename().string();
        };
        sources.linkText = [](const std::string& link, std::stop_token) -> std::string {
            // The message carries the link, which lets a test tell whose failure reached the
            // review title.
            if (link.find("fails") != std::string::npos) throw UserFacingError("需要登录：" + link);
            return "with Grafana and Grafana at " + link;
        };
        sources.llmCandidates = [this](const Strings& sent, const RewriteBackend&, std::size_t maxChars) {
            llmCalls.push_back({sent, maxChars});
            return llmAnswer;
        };
        return sources;
    }

    // Runs the imports' background work, then what it posted back to the main thread.
    void runBackground() {
        // What runs on the main executor may queue more background work, as when a file import
        // goes on from reading to scanning. One pass over each queue would stop halfway, so this
        // repeats until a main turn has run nothing.
        do {
            while (!background.empty()) {
                auto task = std::move(background.front());
                background.pop_front();
                task();
            }
        } while (main.runUntilIdle() > 0);
    }
    ImportReview& review() { return page.imports().review; }

    struct LLMCall {
        Strings texts;
        std::size_t maxChars;
    };

    FakeDictionaryApp app;
    testing::ManualExecutor main;
    std::deque<Task> background;
    Strings texts;
    Strings filesRead;
    Strings llmAnswer;
    std::vector<LLMCall> llmCalls;
    std::vector<TermImports::ConsentQuestion> questions;
    bool consent = true;
    // Declared last because members are built in order: the app, the executor and the queue exist
    // before the page that uses them, and the page is destroyed before they are.
    DictionaryTabModel page{app, main, sources(), [this](Task task) { background.push_back(std::move(task)); }};
};

// ---- Counting and ordering

TEST(TermImportRanking, LanguageModelTermsCountTheirExactOccurrencesAndTheSortIsStable) {
    // Matching is by exact case, so "Beta" counts 2 here and "beta" adds nothing. "Top" comes from
    // both sides and keeps its heuristic count of 5 in a single entry. The three terms with 2 stay
    // in the order they came in, heuristic ones first.
    const Strings texts{"Alpha beta", "alpha Beta Beta"};
    const std::vector<std::pair<std::string, std::size_t>> heuristic{{"Tie1", 2}, {"Top", 5}, {"Tie2", 2}};
    const TermImports::ScanPlan exactCounts{2, 60000, false, std::nullopt, false};
    const TermImports::ScanPlan folder{3, 150000, true, 400, true};
    EXPECT_EQ(TermImports::rank(heuristic, {"Top", "Beta", "Gamma"}, texts, exactCounts),
              (Candidates{{"Top", "出现 5 次"}, {"Tie1", "出现 2 次"}, {"Tie2", "出现 2 次"}, {"Beta", "出现 2 次"},
                          {"Gamma", "出现 0 次"}}));
    // A term the language model found that never occurs as written still counts once in a folder scan.
    EXPECT_EQ(TermImports::rank({}, {"Gamma", "alpha"}, texts, folder),
              (Candidates{{"Gamma", "出现 1 次"}, {"alpha", "出现 1 次"}}));
}

TEST(TermImportRanking, FolderAndDocumentScansKeepTheFourHundredMostFrequent) {
    std::vector<std::pair<std::string, std::size_t>> heuristic;
    // Counts rise with the index, T0 with 1 up to T499 with 500, so the input is in the reverse of
    // the expected order. Sorting has to come before the cut: the 400 kept run from T499 down to
    // T100, whereas cutting first would keep T0 to T399.
    for (std::size_t i = 0; i < 500; ++i) heuristic.emplace_back("T" + std::to_string(i), i + 1);
    const auto kept = TermImports::rank(heuristic, {}, {}, {3, 150000, true, 400, true});
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front().first, "T499");
    EXPECT_EQ(kept.back().first, "T100");
    EXPECT_EQ(TermImports::rank(heuristic, {}, {}, {2, 60000, false, std::nullopt, false}).size(), 500u);
}

// ---- Links and word lists

TEST(TermImportLinks, PiecesBeginningWithLowerCaseHttpAreLinks) {
    EXPECT_EQ(TermImports::links("https://a.example/x word\nhttp://b.example ftp://c HTTP://D\u3000httpx"),
              (Strings{"https://a.example/x", "http://b.example", "httpx"}));
    EXPECT_TRUE(TermImports::links(" \n ").empty());
}

TEST(TermImportWordLists, OneShortLinedCsvOrTxtIsAWordList) {
    // 60 characters is the longest line a word list may have: the same line with one more letter
    // makes the file a document. Blank lines do not count against it, and the extension matches in
    // any case. Bytes that are not UTF-8, or that could not be read, rule a list out.
    const std::string line60(60, 'a');
    struct Case {
        std::vector<std::filesystem::path> files;
        std::optional<std::string> bytes;
        bool wordList;
    };
    for (const auto& c : std::vector<Case>{{{"w.txt"}, "Alpha\n\n" + line60 + "\n", true},
                                           {{"W.CSV"}, "word\n语音识别", true},
                                           {{"w.txt"}, "", true},
                                           {{"w.txt"}, line60 + "a", false},
                                           {{"w.md"}, "Alpha", false},
                                           {{"w.txt"}, std::string("\xff\xfe"), false},
                                           {{"w.txt"}, std::nullopt, false},
                                           {{"a.txt", "b.txt"}, "Alpha", false}})
        EXPECT_EQ(TermImports::isWordList(c.files, c.bytes), c.wordList) << c.files.front() << " " << c.files.size();
}

// ---- Flows

TEST_F(TermImportsTest, WithoutACleanupServiceNothingIsAskedAndNothingSent) {
    // Two occurrences in the first note and one in the second give the count of 3 below, and the
    // two texts give the 2 notes in the title.
    texts = {"run Kubernetes and Kubernetes", "on Kubernetes"};
    page.imports().importFromFolder("/notes");
    EXPECT_EQ(review().working, "正在读取 notes 里的笔记…");
    EXPECT_TRUE(page.imports().busy());
    runBackground();
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(llmCalls.empty());
    EXPECT_FALSE(review().working.has_value());
    EXPECT_TRUE(review().isPresented);
    EXPECT_EQ(review().title, "从「notes」找到的词（2 篇笔记）");
    EXPECT_EQ(review().items, (std::vector<ImportReview::Item>{{"Kubernetes", "出现 3 次", true}}));
}

TEST_F(TermImportsTest, TheConsentQuestionNamesTheServiceAndALocalAnswerSendsNothing) {
    app.backend = ProxyBackend{};
    texts = {"on Kubernetes and Kubernetes and Kubernetes", "张伟 说了"};
    consent = false;
    page.imports().importFromFolder("/notes/Obsidian");
    // Checked before runBackground(): the question is put as the import starts, before any note
    // has been read.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "用 Claude 帮你找专有名词？");
    // Compares the wording only up to the first full-width bracket; the rest of the sentence is
    // free to change.
    EXPECT_EQ(questions[0].detail.substr(0, questions[0].detail.find("（")), "会把「Obsidian」里笔记的部分文字");
    EXPECT_EQ(questions[0].accept, "用 Claude 识别");
    EXPECT_EQ(questions[0].decline, "只在本机识别");
    runBackground();
    EXPECT_TRUE(llmCalls.empty());
    EXPECT_EQ(review().title, "从「Obsidian」找到的词（2 篇笔记）");

    consent = true;
    // This term occurs once in the notes, so it is ranked after Kubernetes with its three
    // occurrences.
    llmAnswer = {"张伟"};
    page.imports().importFromFolder("/notes/Obsidian");
    EXPECT_EQ(review().working, "正在读取 Obsidian 里的笔记…");
    runBackground();
    ASSERT_EQ(llmCalls.size(), 1u);
    EXPECT_EQ(llmCalls[0].maxChars, 150000u);
    EXPECT_EQ(termsOf(review()), (Strings{"Kubernetes", "张伟"}));
}

TEST_F(TermImportsTest, FilesAreAWordListOrScannedDocumentsTitledByTheirName) {
    testing::TemporaryFolder folder;
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the import reads it.
    std::ofstream(folder / "terms.txt") << "Alpha\nBeta, Gamma\n";
    page.imports().importFromFiles({folder / "terms.txt"});
    runBackground();
    EXPECT_EQ(review().title, "terms.txt");
    // The details are empty because the terms of a word list are taken as they are, not counted.
    // Commas separate terms as line breaks do.
    EXPECT_EQ(review().items, (std::vector<ImportReview::Item>{{"Alpha", "", true}, {"Beta", "", true}, {"Gamma", "", true}}));

    app.backend = ProxyBackend{};
    // Neither file exists on disk; their text comes from the fileText reader. The unreadable one
    // still counts among the 2 files of the title but adds no terms.
    page.imports().importFromFiles({folder / "notes.md", folder / "unreadable.pdf"});
    runBackground();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].detail.find("这些文档"), std::string::npos);
    EXPECT_EQ(review().title, "从2 个文件找到的词");
    EXPECT_EQ(termsOf(review()), (Strings{"Kubernetes"}));
}

// A file import shows what it reads while it reads, like the other imports, and can be stopped there:
// the files not yet read are left alone and nothing is reviewed.
TEST_F(TermImportsTest, AFileImportShowsItsStatusAndStops) {
    testing::TemporaryFolder folder;
    page.imports().importFromFiles({folder / "notes.md"});
    EXPECT_EQ(review().working, "正在读取 notes.md…");
    runBackground();
    EXPECT_FALSE(review().working.has_value()) << "the scan that follows clears it";
    EXPECT_TRUE(review().isPresented);

    // Clears what the first import left, so that the checks after cancel() can only see the work
    // of the second.
    review().isPresented = false;
    filesRead.clear();
    page.imports().importFromFiles({folder / "a.md", folder / "b.md"});
    EXPECT_EQ(review().working, "正在读取 2 个文件…");
    EXPECT_TRUE(page.imports().busy());
    page.imports().cancel();
    EXPECT_FALSE(page.imports().busy());
    EXPECT_FALSE(review().working.has_value());
    // cancel() does not empty the test's queue. The task still runs here and has to notice by
    // itself that it was stopped.
    runBackground();
    EXPECT_TRUE(filesRead.empty());
    EXPECT_FALSE(review().isPresented);

    std::ofstream(folder / "terms.txt") << "Alpha\n";
    page.imports().importFromFiles({folder / "terms.txt"});
    runBackground();
    EXPECT_FALSE(review().working.has_value()) << "a word list ends the status too";
    EXPECT_EQ(review().title, "terms.txt");
}

TEST_F(TermImportsTest, FailedLinksAreCountedAndOnlyAllFailingOpensAnEmptyReview) {
    page.linkText = "https://one.example https://fails.example\nhttps://two.example";
    page.showLinks = true;
    page.importLinks();
    EXPECT_FALSE(page.showLinks);
    EXPECT_EQ(review().working, "正在读取 3 个链接…");
    runBackground();
    // The first number counts the links that were read, so three links with one failure give 2 and
    // 1.
    EXPECT_EQ(review().title, "从2 个链接（1 个没读到）找到的词");
    EXPECT_EQ(termsOf(review()), (Strings{"Grafana"}));
    // The links stay in the field after an import, unlike pasted text, which is emptied.
    EXPECT_FALSE(page.linkText.empty());

    page.linkText = "https://fails.example/a https://fails.example/b";
    page.importLinks();
    runBackground();
    // With nothing read, the title is the message of the first failure; the one for /b is not
    // shown.
    EXPECT_EQ(review().title, "需要登录：https://fails.example/a");
    EXPECT_TRUE(review().items.empty());
    EXPECT_FALSE(review().working.has_value());
}

TEST_F(TermImportsTest, PastedListsSkipKnownTermsInAnyCaseAndEmptyTheSheet) {
    app.current.dictionary = {"Kubernetes"};
    // The full-width comma separates terms too. "kubernetes" is dropped because the dictionary
    // already has it in another case.
    page.pasteText = "kubernetes\nGrafana，Tarvish";
    page.showPaste = true;
    page.importPasted();
    EXPECT_FALSE(page.showPaste);
    EXPECT_EQ(page.pasteText, "");
    // No runBackground() is needed: a pasted list is reviewed before importPasted() returns.
    EXPECT_EQ(review().title, "粘贴的词表");
    EXPECT_EQ(termsOf(review()), (Strings{"Grafana", "Tarvish"}));
    EXPECT_FALSE(review().working.has_value());

    page.pasteText = "KUBERNETES";
    page.importPasted();
    // A list of known terms alone still opens the review, with no items in it.
    EXPECT_TRUE(review().isPresented);
    EXPECT_TRUE(review().items.empty());
}

TEST_F(TermImportsTest, ASecondImportIsRefusedAndACancelledOneIsDropped) {
    texts = {"on Kubernetes and Kubernetes and Kubernetes"};
    page.imports().importFromFolder("/notes");
    page.imports().importFromLinks("https://example.com/a");
    // The refused import queued nothing, and the status still names the folder.
    EXPECT_EQ(background.size(), 1u);
    EXPECT_EQ(review().working, "正在读取 notes 里的笔记…");

    page.imports().cancel();
    EXPECT_FALSE(page.imports().busy());
    EXPECT_FALSE(review().working.has_value());
    // Runs the task queued before cancel(); its late result must not open the review.
    runBackground();
    EXPECT_FALSE(review().isPresented);

    // A cancelled import must not block the next one, even of the same folder.
    page.imports().importFromFolder("/notes");
    runBackground();
    EXPECT_TRUE(review().isPresented);
}

TEST_F(TermImportsTest, TheReviewAddsTheTickedTermsInOrderAsImported) {
    page.pasteText = "One, Two, Three";
    page.importPasted();
    EXPECT_EQ(review().addButtonText(), "加入 3 个词");
    review().selectAll(false);
    EXPECT_FALSE(review().canAdd());
    EXPECT_EQ(review().addButtonText(), "加入 0 个词");
    review().selectAll(true);
    // Leaving out the middle term shows both that unticked items are skipped and that the others
    // keep their order. They reach the app in a single addition.
    review().items[1].selected = false;
    page.imports().addChosen();
    ASSERT_EQ(app.additions.size(), 1u);
    EXPECT_EQ(app.additions[0].terms, (Strings{"One", "Three"}));
    EXPECT_EQ(app.additions[0].source, TermOrigin::Source::imported);
    EXPECT_FALSE(review().isPresented);
}

} // namespace
} // namespace tarvish
