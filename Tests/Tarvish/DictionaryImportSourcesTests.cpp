// The dictionary page's imports from real sources, joined to the real application model in a private
// home: a notes folder and chosen files in every common format (the PDF drawn by Qt, the Word file
// zipped as word processors do), the other dictation application's history database, shared-document
// links from a loopback HTTPS site, and the consent question before texts go to a language-model
// stand-in ("只在本机识别" sends nothing).
#include "AppModelHarness.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/NoProxy.h"
#include "Support/FileFixtures.h"
#include "Tarvish/Dictionary/AppModelDictionary.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/Dictionary/DictionaryTabModel.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/DictionaryImport.h"
#include "TestApplication.h"

#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::StandInReply;
using testing::StandInRequest;
using testing::write;
using Strings = std::vector<std::string>;

// A PDF as an application prints one: compressed, with the font embedded as a subset.
void writePDF(const std::filesystem::path& file, const QStringList& lines) {
    // QPdfWriter counts 1200 units to the inch by default, so 400 is a third of an inch, or 24
    // points: the 12-point lines stand clear of each other. The painter, declared last, is
    // destroyed first, which ends the drawing before the writer goes; the file is complete once
    // the function returns.
    QPdfWriter writer(QString::fromStdString(file.string()));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    int y = 400;
    for (const QString& line : lines) {
        painter.drawText(400, y, line);
        y += 400;
    }
}

// A Word document with the parts a word processor writes; the text split across runs.
void writeDocx(const std::filesystem::path& file, const Strings& paragraphs) {
    std::string body;
    for (const auto& paragraph : paragraphs) {
        // The split is counted in bytes and the text goes into the XML unescaped, so a paragraph
        // needs single-byte characters around its middle and no & or <.
        const auto half = paragraph.size() / 2;
        // "Ansible playbooks were merged." has 30 bytes and becomes "Ansible playboo" and "ks were
        // merged.", a word cut by a run boundary. "Ansible roles, Ansible vault." is cut after 14,
        // so its second run begins with a space, which xml:space="preserve" keeps.
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + paragraph.substr(0, half) + "</w:t></w:r><w:r><w:rPr><w:b/>"
                "</w:rPr><w:t xml:space=\"preserve\">" + paragraph.substr(half) + "</w:t></w:r></w:p>";
    }
    testing::writeZip(
        file,
        {{"[Content_Types].xml",
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="xml" ContentType="application/xml"/>)"
          R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
          R"(</Types>)"},
         {"_rels/.rels",
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
          R"(</Relationships>)"},
         {"word/document.xml",
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
              R"(<w:sectPr/></w:body></w:document>)"}});
}

std::string chatReply(const std::string& text) {
    // The reply's text sits at choices[0].message.content. It stays a string there even when it is
    // itself JSON, as dump escapes its quotes.
    return nlohmann::json{{"choices", nlohmann::json::array({{{"message", {{"content", text}}}}})}}.dump();
}

// Each test gets its own site, application model and page. An import started on the page runs
// until finish() sees it idle; its result is then read from the review, and what left the machine
// from the site's list of requests.
class DictionaryImportSourcesTest : public ::testing::Test {
protected:
    DictionaryImportSourcesTest() {
        testing::clearProxySettings();
        testing::testApplication(); // the PDF fixture is drawn with Qt
        // Copied into a string, because setenv may invalidate the pointer that getenv returned. An
        // unset HOME leaves previousHome empty, which the destructor takes as the sign to unset it
        // again.
        if (const char* previous = std::getenv("HOME")) previousHome = previous;
        // The other application's history is looked for under the home folder.
        ::setenv("HOME", (harness.folder / "home").c_str(), 1);
        // Started only after HOME points into the harness's folder, so that the model never sees
        // the real home.
        model = &harness.start();
        // The condition never holds, so this spends its whole 200 ms, and its result is of no
        // interest.
        harness.settle([] { return false; }, 200ms); // the stored keys are read
        app = std::make_unique<AppModelDictionary>(*model);
        page = std::make_unique<DictionaryTabModel>(
            *app, harness.main,
            TermImports::Sources::system(site.trustingConfiguration(),
                                         site.trustingConfiguration(Rewriter::sessionConfiguration())),
            DictionaryTab::runOnItsOwnThread);
        // Answers at once with the value `consent` has when the question comes, so a test can
        // change it between two imports. The questions are kept, which also lets a test prove that
        // none was asked.
        page->imports().askConsent = [this](const TermImports::ConsentQuestion& question) {
            questions.push_back(question);
            return consent;
        };
    }
    ~DictionaryImportSourcesTest() override {
        // The page goes first, while HOME still names the private folder and the members its
        // consent callback uses are alive.
        page.reset();
        if (previousHome.empty()) ::unsetenv("HOME");
        else ::setenv("HOME", previousHome.c_str(), 1);
    }

    StandInReply answer(const StandInRequest& request) {
        // The key is the method, a space and the exact path, such as "GET /shared/plan"; a request
        // without an entry gets a 404.
        const auto found = pages.find(request.method + " " + request.path);
        return found == pages.end() ? StandInReply{404, "not here", "text/plain"} : found->second;
    }

    // Lets the running import read, scan and present its review.
    void finish() {
        // A word list may be presented at once, without a busy phase, so either state shows that
        // an import began. Without this check the wait below would succeed immediately for an
        // import that never started.
        ASSERT_TRUE(page->imports().busy() || review().isPresented);
        ASSERT_TRUE(harness.settle([this] { return !page->imports().busy(); }, 60s));
        EXPECT_FALSE(review().working);
        EXPECT_TRUE(review().isPresented);
    }
    ImportReview& review() { return page->imports().review; }
    std::map<std::string, std::string> reviewed() {
        std::map<std::string, std::string> found;
        // Keyed by term with the detail shown beside it, which is empty for entries of a word
        // list. Comparing the whole map therefore also catches terms that should not be there.
        for (const auto& item : review().items) found[item.term] = item.detail;
        return found;
    }

    // The notes of a small knowledge base, one file of each kind; each file's own term is named three
    // times, and words only in code, scripts or tool folders must not be found.
    std::filesystem::path notesFolder() {
        const auto folder = harness.folder / "团队笔记";
        // Grafana stands here as a plain word, a wiki link and a link's label. The unwanted words
        // come three times as well, so it is their place in the front matter or the code block
        // that must keep them out, not their rarity.
        write(folder / "kickoff.md", "---\ntags: [Hidden, Hidden, Hidden]\n---\n# Kickoff\n"
                                     "Grafana boards for [[Grafana]] alerts, see [Grafana](https://grafana.example/a).\n"
                                     "```\nCodeOnly CodeOnly CodeOnly\n```\n");
        write(folder / "todo.txt", "Kubernetes upgrade\nKubernetes nodes\nKubernetes ingress\n");
        // The &nbsp; must be decoded to a space, or the first Prometheus would run into "rules".
        write(folder / "web/page.html", "<html><script>ScriptOnly ScriptOnly ScriptOnly</script>"
                                        "<p>Prometheus&nbsp;rules</p><p>Prometheus &amp; Prometheus</p></html>");
        // 柏岚舟 is named once in the whole folder, here: the local scan does not report it, and the
        // language model's answer can.
        writePDF(folder / "report.pdf", {"Terraform plan reviewed.", "Terraform state moved.", "Terraform 和柏岚舟开会。"});
        writeDocx(folder / "memo.docx", {"Ansible playbooks were merged.", "Ansible roles, Ansible vault."});
        write(folder / "node_modules/lib.md", "ToolOnly ToolOnly ToolOnly");
        write(folder / ".obsidian/app.md", "ToolOnly ToolOnly ToolOnly");
        return folder;
    }

    // A custom OpenAI-compatible service at the stand-in, configured as the settings page does.
    void configureCleanupService() {
        // The call's result converts to false when the key was stored.
        ASSERT_FALSE(Secrets::setLLMKey(LLMVendor::custom, "stand-in-key-5e7a"));
        harness.edit([this](TarvishSettings& settings) {
            settings.provider = ProviderKind::openAICompatible;
            settings.llmVendor = LLMVendor::custom;
            settings.llmModel = "stand-in-model";
            settings.llmBaseURL = site.url("/v1/");
        });
        // Without a backend the imports would ask no question, and the consent test would fail far
        // from its cause.
        ASSERT_TRUE(app->cleanupBackend());
    }
    std::vector<StandInRequest> languageModelRequests() const {
        std::vector<StandInRequest> found;
        for (auto& request : site.requests())
            if (request.path == "/v1/chat/completions") found.push_back(request);
        return found;
    }

    std::map<std::string, StandInReply> pages; // set before the first request
    // Declared after `pages`, which its handler reads, so it is built after them and destroyed
    // before them.
    testing::LoopbackHTTPSServer site{[this](const StandInRequest& request) { return answer(request); }};
    testing::AppModelHarness harness;
    std::string previousHome;
    // Points into the harness, which owns the model; `app` and `page` below are built on it and so
    // are destroyed before it.
    AppModel* model = nullptr;
    std::unique_ptr<AppModelDictionary> app;
    std::unique_ptr<DictionaryTabModel> page;
    bool consent = false;
    std::vector<TermImports::ConsentQuestion> questions;
};

TEST_F(DictionaryImportSourcesTest, ANotesFolderInEveryFormatIsScannedAndTheTickedTermsAreAdded) {
    harness.edit([](TarvishSettings& settings) { settings.dictionary = {"kubernetes"}; });
    page->imports().importFromFolder(notesFolder());
    // Checked before any waiting, so the progress text has to be set by the call itself.
    EXPECT_EQ(review().working, "正在读取 团队笔记 里的笔记…");
    finish();

    EXPECT_TRUE(questions.empty()) << "no cleanup service, no question";
    EXPECT_EQ(review().title, "从「团队笔记」找到的词（5 篇笔记）");
    const auto found = reviewed();
    for (const char* term : {"Grafana", "Prometheus", "Terraform", "Ansible"}) EXPECT_TRUE(found.contains(term)) << term;
    EXPECT_EQ(found.at("Ansible"), "出现 3 次") << "a Word file's runs join into words";
    EXPECT_EQ(found.at("Terraform"), "出现 3 次") << "the PDF's text";
    EXPECT_FALSE(found.contains("Kubernetes")) << "already in the dictionary in another case";
    for (const char* term : {"Hidden", "CodeOnly", "ScriptOnly", "ToolOnly", "柏岚舟"})
        EXPECT_FALSE(found.contains(term)) << term;

    // Everything but Prometheus is ticked, to show that a found term left unticked stays out of
    // the dictionary.
    for (auto& item : review().items) item.selected = item.term != "Prometheus";
    page->imports().addChosen();
    EXPECT_FALSE(review().isPresented);
    const Strings dictionary = model->settings().dictionary;
    EXPECT_EQ(std::count(dictionary.begin(), dictionary.end(), "Prometheus"), 0);
    for (const char* term : {"Grafana", "Terraform", "Ansible"}) {
        EXPECT_EQ(std::count(dictionary.begin(), dictionary.end(), term), 1) << term;
        ASSERT_TRUE(app->origin(term)) << term;
        EXPECT_EQ(app->origin(term)->source, TermOrigin::Source::imported);
    }
    // Loaded afresh from the stored settings, so the comparison does not rest on the model's
    // memory.
    EXPECT_EQ(TarvishSettings::load(harness.defaults).dictionary, dictionary) << "saved";
}

TEST_F(DictionaryImportSourcesTest, ChosenFilesAreAWordListOrScannedDocuments) {
    const auto folder = notesFolder();
    // The first line, "word", is not among the expected entries, and the full-width comma
    // separates two entries on one line.
    write(folder / "words.txt", "word\nSenseVoice\nCorvane，柏岚舟\n");
    write(folder / "short.md", "Grafana\nGrafana\n");
    write(folder / "empty.txt", "");
    // The byte E9 followed by a space is not valid UTF-8. The file yields no terms although
    // Grafana stands in it twice.
    write(folder / "latin1.txt", "Caf\xe9 Grafana Grafana");
    struct Case {
        std::vector<std::filesystem::path> files;
        std::string title;
        std::map<std::string, std::string> found;
    } cases[] = {
        {{folder / "words.txt"}, "words.txt", {{"SenseVoice", ""}, {"Corvane", ""}, {"柏岚舟", ""}}},
        {{folder / "empty.txt"}, "empty.txt", {}},
        {{folder / "short.md"}, "从short.md找到的词", {{"Grafana", "出现 2 次"}}},
        {{folder / "latin1.txt"}, "从latin1.txt找到的词", {}},
        {{folder / "report.pdf", folder / "memo.docx", folder / "gone.docx"},
         "从3 个文件找到的词",
         {{"Terraform", "出现 3 次"}, {"Ansible", "出现 3 次"}}},
    };
    // One page takes the cases in turn, so each review must replace the one before: latin1.txt
    // expects nothing right after short.md found Grafana.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        page->imports().importFromFiles(c.files);
        finish();
        EXPECT_EQ(review().title, c.title);
        EXPECT_EQ(reviewed(), c.found);
    }
}

TEST_F(DictionaryImportSourcesTest, LinksAreReadFromTheSiteAndFailuresCounted) {
    pages["GET /shared/plan"] = {200, "Roadmap: Grafana dashboards and Grafana alerts for the next quarter.", "text/plain"};
    pages["GET /shared/page"] = {200, "<html><body><p>Grafana on call this week, then Prometheus and Prometheus rules.</p></body></html>",
                                 "text/html; charset=utf-8"};
    pages["GET /shared/private"] = {403, "", "text/plain"};
    // Spaces and a line break separate the links; "notes" and the ftp address are passed over,
    // which leaves the 3 links announced below.
    page->linkText = site.url("/shared/plan") + " " + site.url("/shared/private") + "\nnotes ftp://x " +
                     site.url("/shared/page");
    page->importLinks();
    EXPECT_EQ(review().working, "正在读取 3 个链接…");
    finish();
    EXPECT_EQ(review().title, "从2 个链接（1 个没读到）找到的词");
    // Counts add up across pages: Grafana twice in the plan and once in the page makes 3. Roadmap,
    // named once, is not offered.
    EXPECT_EQ(reviewed(), (std::map<std::string, std::string>{{"Grafana", "出现 3 次"}, {"Prometheus", "出现 2 次"}}));
    EXPECT_FALSE(page->linkText.empty()) << "the sheet keeps the links";

    // When the only link is refused, the review still opens, with the explanation as its title and
    // no items.
    page->linkText = site.url("/shared/private");
    page->importLinks();
    finish();
    EXPECT_EQ(review().title, "127.0.0.1 的文档需要登录才能读取：请把文档设为「知道链接的人可查看」，或导出成 Word / "
                              "Markdown / PDF 后用「从文件导入」");
    EXPECT_TRUE(review().items.empty());

    Strings paths;
    for (const auto& request : site.requests()) paths.push_back(request.path);
    // The order of the requests shows the links were read in the order given. The second
    // /shared/private belongs to the second import, so a refused link is not tried again.
    EXPECT_EQ(paths, (Strings{"/shared/plan", "/shared/private", "/shared/page", "/shared/private"})) << "one by one";
}

TEST_F(DictionaryImportSourcesTest, StoppingALinkReadDropsItAndFreesTheImports) {
    StandInReply slow{200, "Grafana dashboards and Grafana alerts for the next quarter, slowly.", "text/plain"};
    slow.delay = 3s;
    pages["GET /shared/slow"] = slow;
    page->linkText = site.url("/shared/slow");
    page->importLinks();
    // Waits until the site has the request, so that the cancel meets a read under way and not one
    // still to be sent.
    ASSERT_TRUE(harness.settle([this] { return !site.requests().empty(); }, 10s));
    page->imports().cancel();
    EXPECT_FALSE(page->imports().busy());
    EXPECT_FALSE(review().working);

    page->pasteText = "SenseVoice";
    page->importPasted();
    EXPECT_EQ(review().title, "粘贴的词表") << "another import may start at once";
    // Longer than the reply's 3 s delay, so a late result would have had time to overwrite the
    // pasted list's review.
    harness.settle([] { return false; }, 4s);
    EXPECT_EQ(review().title, "粘贴的词表") << "what the stopped read finds is dropped";
}

TEST_F(DictionaryImportSourcesTest, TheLanguageModelIsAskedOnlyWithConsent) {
    // One term the local scan misses, one it finds too, and one that stands in no note, for the
    // three ways an answer is merged.
    pages["POST /v1/chat/completions"] = {200, chatReply(R"(["柏岚舟", "Terraform", "NotInTheNotes"])")};
    configureCleanupService();
    const auto folder = notesFolder();
    const std::string service = app->cleanupServiceName();

    consent = false;
    page->imports().importFromFolder(folder);
    finish();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "用 " + service + " 帮你找专有名词？");
    EXPECT_EQ(questions[0].detail, "会把「团队笔记」里笔记的部分文字（最多约 15 万字）发送给 " + service +
                                       " 识别人名、产品名等，不会保存。\n只在本机识别的话，只能找出英文名词。");
    EXPECT_EQ(questions[0].accept, "用 " + service + " 识别");
    EXPECT_EQ(questions[0].decline, "只在本机识别");
    EXPECT_TRUE(languageModelRequests().empty()) << "只在本机识别 sends nothing";
    EXPECT_FALSE(reviewed().contains("柏岚舟"));

    consent = true;
    page->imports().importFromFolder(folder);
    finish();
    const auto requests = languageModelRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer stand-in-key-5e7a");
    // Parsed and written out again, so the search does not depend on how the client escaped its
    // JSON. "playbooks" was split across two runs in the Word file and must arrive joined.
    const auto sent = nlohmann::json::parse(requests[0].body).dump();
    EXPECT_NE(sent.find("Ansible playbooks"), std::string::npos) << "the notes' text went out";
    const auto found = reviewed();
    // The count comes from the notes, where the name stands once; a term of the reply that the
    // notes lack is dropped.
    EXPECT_EQ(found.at("柏岚舟"), "出现 1 次");
    EXPECT_EQ(found.at("Terraform"), "出现 3 次") << "the heuristic's count stays";
    EXPECT_FALSE(found.contains("NotInTheNotes"));

    pages["POST /v1/chat/completions"] = {500, R"({"error":{"message":"overloaded"}})"};
    page->imports().importFromFolder(folder);
    finish();
    // Compared with the earlier count and not with a fixed number, so the failing request may be
    // repeated.
    EXPECT_GT(languageModelRequests().size(), requests.size());
    EXPECT_FALSE(reviewed().contains("柏岚舟"));
    EXPECT_EQ(reviewed().at("Terraform"), "出现 3 次") << "a failing service leaves the local terms";
}

} // namespace
} // namespace tarvish
