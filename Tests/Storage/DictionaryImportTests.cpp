#include "TarvishCore/Storage/DictionaryImport.h"

#include "Support/ScriptedHTTPSession.h"
#include "Support/TemporaryFolder.h"
#include "Support/FileFixtures.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/DocumentReaders.h"
#include "TarvishCore/Support/URL.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <deque>

namespace tarvish {
namespace {

using nlohmann::json;
using testing::ScriptedHTTPSession;
using testing::TemporaryFolder;
using testing::write;
using testing::writeZip;
using Strings = std::vector<std::string>;

// ---- term lists

TEST(ParseList, HeadersSeparatorsQuotesAndRepeats) {
    EXPECT_EQ(DictionaryImport::parse("word\nKubernetes\n  Tarvish  \n\nkubernetes\n"), (Strings{"Kubernetes", "Tarvish"}));
    EXPECT_EQ(DictionaryImport::parse("\"Alpha Beta\",noun,3"), (Strings{"Alpha Beta"}));
    EXPECT_EQ(DictionaryImport::parse("Alpha,noun,3"), (Strings{"Alpha", "noun", "3"}));
    EXPECT_EQ(DictionaryImport::parse("甲，乙、丙；丁;戊\t“己”\u2028'庚'"), (Strings{"甲", "乙", "丙", "丁", "戊", "己", "庚"}));
    EXPECT_EQ(DictionaryImport::parse(std::string(61, 'x') + "\n\"\"\n" + std::string(60, 'y')),
              (Strings{std::string(60, 'y')}));
}

// ---- cleaning

TEST(CleanMarkdown, DropsFrontMatterCodeAddressesAndLinkTargets) {
    EXPECT_EQ(DictionaryImport::cleanMarkdown("---\ntitle: x\n---\nSee [Corvane docs](docs/x.md) and "
                                              "![[Note|Label]] `code` https://a.example/b ```\nblock\n```"),
              " See Corvane docs and  Label       ");
    const std::string onlyCode = DictionaryImport::cleanMarkdown("---\na: b\n---\n```\nx\n```");
    EXPECT_EQ(onlyCode.find_first_not_of(' '), std::string::npos);
}

TEST(HtmlToText, ScriptsCommentsTagsAndEntities) {
    EXPECT_EQ(DictionaryImport::htmlToText("<script>var a;</script><p>Tom &amp;lt; Jerry</p><!-- c -->"
                                           "<b>x</b>&lt;y&gt;<br/>&quot;q&quot; &#39;s&#39;    end"),
              " Tom < Jerry\n x <y>\n\"q\" 's' end");
}

TEST(RtfToText, BodyTextWithoutControlWordsOrDestinations) {
    const std::string rtf = R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Helvetica;}}{\*\generator Writer;}{\info{\title T}})"
                            R"(\f0\b Corvane\b0  caf\'e9\par \u20013?\u25991?\tab x\{y\}{\pict 0123}})";
    EXPECT_EQ(DictionaryImport::rtfToText(rtf), std::optional<std::string>("Corvane café\n中文\tx{y}"));
    EXPECT_EQ(DictionaryImport::rtfToText("plain text"), std::nullopt);
}

// ---- files and folders

// A one-page PDF showing `text` in a standard font, with a correct cross-reference table.
std::string pdf(const std::string& text) {
    const std::string stream = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

TEST(FileText, EachFormatOnASmallFixture) {
    TemporaryFolder folder;
    write(folder / "a.md", "# Title [Corvane](x)");
    write(folder / "b.TXT", "plain");
    write(folder / "c.html", "<p>Hello</p>");
    write(folder / "d.rtf", R"({\rtf1 Rich\par})");
    write(folder / "bad.txt", "\xff\xfe");
    write(folder / "e.json", "{}");
    writeZip(folder / "f.docx",
             {{"word/document.xml",
               R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>Alpha</w:t><w:tab/><w:t>Beta</w:t></w:r></w:p>)"
               R"(<w:p><w:r><w:instrText>HYPERLINK</w:instrText><w:t>Gamma</w:t></w:r></w:p></w:body></w:document>)"}});
    writeZip(folder / "g.odt",
             {{"content.xml",
               R"(<office:document-content xmlns:office="o" xmlns:text="t"><office:body><office:text>)"
               R"(<text:h>Head</text:h><text:p>Body<text:line-break/>more</text:p></office:text></office:body>)"
               R"(</office:document-content>)"}});
    write(folder / "h.docx", "not a zip");
    write(folder / "i.pdf", "%PDF-1.4 broken");
    write(folder / "j.pdf", pdf("Corvane Kubernetes"));
    write(folder / "k.pdf", pdf(""));

    EXPECT_EQ(DictionaryImport::fileText(folder / "a.md"), "# Title Corvane");
    EXPECT_EQ(DictionaryImport::fileText(folder / "b.TXT"), "plain");
    EXPECT_EQ(DictionaryImport::fileText(folder / "c.html"), " Hello\n");
    EXPECT_EQ(DictionaryImport::fileText(folder / "d.rtf"), "Rich\n");
    EXPECT_EQ(DictionaryImport::fileText(folder / "bad.txt"), std::nullopt);
    EXPECT_EQ(DictionaryImport::fileText(folder / "e.json"), std::nullopt);
    EXPECT_EQ(DictionaryImport::fileText(folder / "f.docx"), "Alpha\tBeta\nGamma\n");
    EXPECT_EQ(DictionaryImport::fileText(folder / "g.odt"), "Head\nBody\nmore\n");
    EXPECT_EQ(DictionaryImport::fileText(folder / "h.docx"), std::nullopt);
    EXPECT_EQ(DictionaryImport::fileText(folder / "i.pdf"), std::nullopt);
    const std::optional<std::string> pdfText = DictionaryImport::fileText(folder / "j.pdf");
    ASSERT_TRUE(pdfText);
    EXPECT_NE(pdfText->find("Corvane Kubernetes"), std::string::npos);
    EXPECT_EQ(DictionaryImport::fileText(folder / "k.pdf"), std::nullopt);
    EXPECT_EQ(DictionaryImport::fileText(folder / "missing.md"), std::nullopt);
}

TEST(FileText, OlderWordFilesGoToTheReaderProgramAsOneArgument) {
    TemporaryFolder folder;
    // catdoc passes text that is no Word file through unchanged; the name would mean something to a shell.
    const std::filesystem::path file = folder / "-n $(touch pwned) ; x.doc";
    write(file, "Corvane");
    EXPECT_EQ(DictionaryImport::fileText(file), "Corvane");
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_EQ(DictionaryImport::fileText(folder / "missing.doc"), std::nullopt);
}

TEST(FolderTexts, SkipsToolFoldersHiddenEntriesLinksAndUnreadableFiles) {
    TemporaryFolder folder;
    TemporaryFolder outside;
    write(folder / "notes/a.txt", "kept");
    write(folder / ".git/b.txt", "git");
    write(folder / "node_modules/c.txt", "module");
    write(folder / ".hidden.txt", "hidden");
    write(folder / "d.txt", "\xff");
    write(outside / "secret.txt", "outside");
    std::filesystem::create_directory_symlink(outside.path(), folder / "link");
    std::filesystem::create_symlink(outside / "secret.txt", folder / "e.txt");
    EXPECT_EQ(DictionaryImport::folderTexts(folder.path(), 10, 1000), (Strings{"kept"}));
    EXPECT_EQ(DictionaryImport::folderTexts(folder / "missing", 10, 1000), Strings{});
}

TEST(FolderTexts, StopsAtTheFileCountTheBudgetAndTheSizeLimit) {
    TemporaryFolder folder;
    for (int i = 0; i < 30; ++i) write(folder / ("f" + std::to_string(i) + ".txt"), "0123456789");
    EXPECT_EQ(DictionaryImport::folderTexts(folder.path(), 5, 1000).size(), 5u);
    EXPECT_EQ(DictionaryImport::folderTexts(folder.path(), 100, 25).size(), 3u);

    TemporaryFolder sizes;
    write(sizes / "a.txt", std::string(19'999'999, 'a'));
    write(sizes / "b.txt", std::string(20'000'000, 'b'));
    const Strings texts = DictionaryImport::folderTexts(sizes.path(), 10, 100'000'000);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size(), 19'999'999u);
}

// The limit of the process's open files (the highest free descriptor numbers cut off) makes the walk
// fail part-way even as root.
class FewFreeDescriptors {
public:
    explicit FewFreeDescriptors(int count) {
        std::vector<int> taken;
        for (int i = 0; i < count; ++i) taken.push_back(::open("/dev/null", O_RDONLY));
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(taken.back() + 1);
        for (int fd : taken) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~FewFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(FolderTexts, GoesOnPastAFolderItCannotOpen) {
    TemporaryFolder folder;
    for (int i = 0; i < 10; ++i) write(folder / ("before" + std::to_string(i) + ".txt"), "text");
    write(folder / "deep/beside.txt", "text");
    std::filesystem::create_directories(folder / "deep/a/b/c/d/e/f");
    for (int i = 0; i < 10; ++i) write(folder / ("after" + std::to_string(i) + ".txt"), "text");
    DictionaryImport::folderTexts(folder.path(), 100, 100'000); // loads what reading needs once

    std::size_t read = 0;
    {
        // Three: the chosen folder, one folder below it and a file being read.
        FewFreeDescriptors few(3);
        read = DictionaryImport::folderTexts(folder.path(), 100, 100'000).size();
    }
    EXPECT_EQ(read, 21u);
}

TEST(ParseList, TheSameTermInAnotherNormalisationFormIsKeptOnceAsFirstWritten) {
    EXPECT_EQ(DictionaryImport::parse("Café\nCAFE\u0301\ncafé"), (Strings{"Café"}));
}

// ---- candidates

TEST(HeuristicCandidates, CountsCapitalisedCamelCaseAndDigitWords) {
    const auto found = DictionaryImport::heuristicCandidates(
        {"OK Hello I use Claude Code and iCloud with GPT-4o. Claude Code again, file.Txt and re-Use.", "iCloud"}, 2);
    EXPECT_EQ(found, (std::vector<DictionaryImport::HeuristicCandidate>{{"Claude Code", 2}, {"iCloud", 2}}));
    const auto once = DictionaryImport::heuristicCandidates({"GPT-4o in 3D"}, 1);
    EXPECT_EQ(once, (std::vector<DictionaryImport::HeuristicCandidate>{{"3D", 1}, {"GPT", 1}}));
}

TEST(Chunks, BudgetAndSize) {
    const std::string long7000(7000, 'a');
    const Strings both = DictionaryImport::chunks({long7000, long7000, "x"}, 100000);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].size(), 14002u);
    EXPECT_EQ(both[1], "x\n");
    EXPECT_EQ(DictionaryImport::chunks({std::string(4000, 'a'), std::string(3000, 'b'), "c"}, 5000).size(), 1u);
    EXPECT_EQ(DictionaryImport::chunks({std::string(4000, 'a'), std::string(3000, 'b'), "c"}, 5000)[0].size(), 7002u);
    EXPECT_EQ(DictionaryImport::maxTokens(std::string(10000, 'a')), 16000);
    EXPECT_EQ(DictionaryImport::maxTokens(std::string(12001, 'a')), 18001);
    EXPECT_EQ(DictionaryImport::maxTokens(std::string(50000, 'a')), 64000);
}

std::string messagesReply(const std::string& text) {
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})},
                {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}
        .dump();
}

// The second chunk's requests all fail, retries included, and the third's reply is no bare array: only
// their own terms are lost.
TEST(LLMCandidates, FiltersRepliesPerChunkAndRedactsSecrets) {
    const std::string firstReply = messagesReply(R"(["Corvane", " Kubernetes\t", "Absent", "corvane", "two\nlines", ")" +
                                                 std::string(41, 'K') + R"("])");
    auto session = std::make_shared<ScriptedHTTPSession>([&](const HTTPRequest& request) -> HTTPResponse {
        if (request.body.find("Corvane on") != std::string::npos) return {200, firstReply};
        if (request.body.find("Failing") != std::string::npos) return {500, "{}"};
        if (request.body.find("Fenced") != std::string::npos) return {200, messagesReply("```json\n[\"Fenced\"]\n```")};
        return {200, messagesReply(R"(["Tarvish"])")};
    });
    Rewriter rewriter{ProxyBackend{*URL::parse("https://relay.example.com"), "relay-token-1234"}, RewriteModel::haiku,
                      session};
    rewriter.retryDelay = 0;
    const std::string big(12001, 'a');
    const Strings texts{"Corvane on Kubernetes two\nlines " + std::string(41, 'K') +
                            " key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789",
                        big, "Failing", big, "Fenced", big, "Tarvish"};
    EXPECT_EQ(DictionaryImport::llmCandidates(texts, rewriter, 1'000'000), (Strings{"Corvane", "Kubernetes", "Tarvish"}));

    const auto requests = session->requests();
    ASSERT_GE(requests.size(), 3u);
    const json first = json::parse(requests[0].body);
    EXPECT_EQ(first["system"][0]["text"], std::string(DictionaryImport::extractionSystem));
    const std::string user = first["messages"][0]["content"].get<std::string>();
    EXPECT_EQ(user.find("sk-ant-api03"), std::string::npos);
    EXPECT_EQ(first["max_tokens"], DictionaryImport::maxTokens(DictionaryImport::chunks(texts, 1'000'000)[0]));
}

TEST(LLMCandidates, SendsNothingForAChunkWithoutLettersOrDigits) {
    auto session = std::make_shared<ScriptedHTTPSession>([](const HTTPRequest&) { return HTTPResponse{200, messagesReply("[]")}; });
    Rewriter rewriter{ProxyBackend{*URL::parse("https://relay.example.com"), "relay-token-1234"}, RewriteModel::haiku,
                      session};
    EXPECT_EQ(DictionaryImport::llmCandidates({"🙂 !!", "。。"}, rewriter, 1000), Strings{});
    EXPECT_TRUE(session->requests().empty());
}

} // namespace
} // namespace tarvish
