/*
 * Turns a folder, files, links or pasted text into candidate terms and puts those the dictionary
 * lacks into the review. Folder, file and link imports take the single slot with begin(), work in
 * the background and come back to the main thread through poster(), which drops whatever belongs
 * to an earlier generation. Their texts pass through readAndScan(), where local counting and,
 * after consent, a language model supply the terms that rank() orders. Word lists skip that scan.
 * An import gives up its slot with finish() before its review is presented.
 */
#include "Tarvish/Dictionary/TermImports.h"

#include "Tarvish/Dictionary/DictionaryApp.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/DictionaryImport.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <QString>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

namespace tarvish {

namespace {

constexpr std::size_t folderFiles = 3000;
constexpr std::size_t folderCharacters = 3'000'000;
// In characters, not bytes; a single longer line turns the whole file into a document.
constexpr std::size_t wordListLineLimit = 60;

// The values follow ScanPlan's field order. The first, 3 here and 2 for documents, goes to the
// local heuristic only; a term from the language model is kept with fewer hits. Both plans cut the
// ranked list at 400.
const TermImports::ScanPlan folderPlan{3, 150000, true, 400, true};
const TermImports::ScanPlan documentPlan{2, 150000, true, 400, false};

// The localized formats use %lld, which takes a signed 64-bit value.
std::int64_t number(std::size_t count) { return static_cast<std::int64_t>(count); }

std::string fileName(const std::filesystem::path& file) { return file.filename().string(); }

// Counts matches byte for byte, without overlaps and without regard to word boundaries: "aa" is
// found twice in "aaaa", and "art" once in "party". An empty term must be turned away first,
// because the search would find it at the same position for ever.
std::size_t occurrences(const std::string& text, const std::string& term) {
    if (term.empty()) return 0;
    std::size_t count = 0;
    for (auto at = text.find(term); at != std::string::npos; at = text.find(term, at + term.size())) ++count;
    return count;
}

// The newline keeps two neighbouring texts from forming a match together: "Tar" at the end of one
// and "vish" at the start of the next do not count as "Tarvish".
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) all += '\n';
        all += texts[i];
    }
    return all;
}

// Nothing is counted in a word list, so the detail stays empty.
std::vector<TermImports::Candidate> wordListCandidates(const std::string& text) {
    std::vector<TermImports::Candidate> candidates;
    for (auto& term : DictionaryImport::parse(text)) candidates.emplace_back(std::move(term), "");
    return candidates;
}

} // namespace

TermImports::Sources TermImports::Sources::system() {
    // A link that stalls gives up long before a language-model request would.
    HTTPSession::Configuration links;
    links.requestTimeout = std::chrono::seconds(30);
    return system(links, Rewriter::sessionConfiguration());
}

TermImports::Sources TermImports::Sources::system(HTTPSession::Configuration links,
                                                  HTTPSession::Configuration languageModel) {
    auto session = HTTPSession::make(links);
    return {
        [](const std::filesystem::path& folder, std::size_t maxFiles, std::size_t maxChars) {
            return DictionaryImport::folderTexts(folder, maxFiles, maxChars);
        },
        [](const std::filesystem::path& file) { return DictionaryImport::fileText(file); },
        [session](const std::string& link, std::stop_token stop) {
            return DictionaryImport::linkText(link, *session, stop);
        },
        [languageModel](const std::vector<std::string>& texts, const RewriteBackend& backend, std::size_t maxChars) {
            Rewriter rewriter(backend, RewriteModel::haiku, HTTPSession::make(languageModel));
            return DictionaryImport::llmCandidates(texts, rewriter, maxChars);
        },
    };
}

TermImports::TermImports(DictionaryApp& app, MainThreadExecutor& main, Sources sources, Background background)
    : app_(app), main_(main), sources_(std::move(sources)), background_(std::move(background)) {}

// Only asks the background work to stop and does not wait for it; results that come later are held
// back by the guard in poster().
TermImports::~TermImports() { stop_.request_stop(); }

// The 15 万 in the detail text is the 150000 of the two scan plans, so the wording and the plans
// have to change together.
TermImports::ConsentQuestion TermImports::consentQuestion(const std::string& what, const std::string& service) {
    return {L10n::tr("用 %@ 帮你找专有名词？", service),
            L10n::tr("会把%@的部分文字（最多约 15 万字）发送给 %@ 识别人名、产品名等，不会保存。\n只在本机识别的话，只能找出英文名词。",
                     what, service),
            L10n::tr("用 %@ 识别", service), L10n::tr("只在本机识别")};
}

// Pieces are cut at white space only, so punctuation attached to a link stays part of it. The
// prefix test minds letter case.
std::vector<std::string> TermImports::links(const std::string& text) {
    std::vector<std::string> found;
    QString piece;
    const auto take = [&] {
        if (piece.startsWith(QStringLiteral("http"))) found.push_back(piece.toStdString());
        piece.clear();
    };
    for (const QChar c : QString::fromStdString(text)) {
        if (c.isSpace()) take();
        else piece += c;
    }
    // The last piece has no space after it to end it.
    take();
    return found;
}

// Missing bytes or bytes that are not UTF-8 make the file a document. The extension is compared in
// lower case, so ".CSV" counts too, and an empty file with a fitting extension is a word list
// because it has no line that is too long.
bool TermImports::isWordList(const std::vector<std::filesystem::path>& files, const std::optional<std::string>& bytes) {
    if (files.size() != 1 || !bytes || !UnicodeText::isValidUTF8(*bytes)) return false;
    const auto extension = UnicodeText::lowercased(files.front().extension().string());
    if (extension != ".csv" && extension != ".txt") return false;
    std::istringstream lines(*bytes);
    for (std::string line; std::getline(lines, line);)
        if (UnicodeText::characterCount(line) > wordListLineLimit) return false;
    return true;
}

// Merges both finds by exact spelling. With Qt 5 and Foo 3 from the heuristic, and Foo and Bar
// from the model, Foo is skipped as already entered, Bar is counted in the texts, say 4 times, and
// the result is Qt 5, Bar 4, Foo 3.
std::vector<TermImports::Candidate> TermImports::rank(const std::vector<std::pair<std::string, std::size_t>>& heuristic,
                                                      const std::vector<std::string>& llmTerms,
                                                      const std::vector<std::string>& texts, const ScanPlan& plan) {
    // The table keeps the order in which terms were entered, which breaks ties in the sort.
    std::vector<std::pair<std::string, std::size_t>> table;
    // Maps a term to its position in the table; it holds good because the table only grows until
    // the sort, after which the index is no longer used.
    std::unordered_map<std::string, std::size_t> index;
    const auto enter = [&](const std::string& term, std::size_t count) {
        const auto [at, added] = index.try_emplace(term, table.size());
        // A term entered twice keeps its first place and takes the later count.
        if (added) table.emplace_back(term, count);
        else table[at->second].second = count;
    };
    for (const auto& [term, count] : heuristic) enter(term, count);
    if (!llmTerms.empty()) {
        const std::string all = joined(texts);
        for (const auto& term : llmTerms) {
            if (index.contains(term)) continue;
            const std::size_t count = occurrences(all, term);
            // The model may return a spelling that the texts do not contain. Where the plan says
            // so, such a term is listed with 1 instead of 0.
            enter(term, plan.llmTermsCountAtLeastOnce ? std::max<std::size_t>(count, 1) : count);
        }
    }
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The cut has to follow the sort, so that the terms with the lowest counts are the ones
    // dropped.
    if (plan.keep && table.size() > *plan.keep) table.resize(*plan.keep);
    std::vector<Candidate> candidates;
    for (const auto& [term, count] : table) candidates.emplace_back(term, L10n::tr("出现 %lld 次", number(count)));
    return candidates;
}

void TermImports::importFromFolder(const std::filesystem::path& folder) {
    // Tested before the consent question, so that a refused import does not ask the user anything.
    if (busy_) return;
    // A path with a trailing separator has no file name: for "notes/" the name comes from the
    // parent path, "notes".
    const std::string name = fileName(folder.has_filename() ? folder : folder.parent_path());
    auto backend = chooseBackend(L10n::tr("「%@」里笔记", name));
    // begin() tests the slot again, since another import could have taken it while the question
    // was open.
    if (!begin()) return;
    setWorking(L10n::tr("正在读取 %@ 里的笔记…", name));
    // The reader is copied into the task, so the background does not reach through this object.
    auto read = [texts = sources_.folderTexts, folder](std::stop_token) {
        return texts(folder, folderFiles, folderCharacters);
    };
    readAndScan(
        read, folderPlan, std::move(backend),
        [](std::size_t count) { return L10n::tr("正在从 %lld 篇笔记里找专有名词（包括中文名字）…", number(count)); },
        [name](std::size_t count) { return L10n::tr("从「%@」找到的词（%lld 篇笔记）", name, number(count)); });
}

// Consent is asked for after the reading, in scan(), because a word list is recognised only from
// its content and needs no question.
void TermImports::importFromFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty() || !begin()) return;
    struct Read {
        std::optional<std::vector<Candidate>> wordList;
        std::vector<std::string> texts;
    };
    const std::string title = files.size() == 1 ? fileName(files.front()) : L10n::tr("%lld 个文件", number(files.size()));
    setWorking(L10n::tr("正在读取 %@…", title));
    inBackground<Read>(
        [files, fileText = sources_.fileText](std::stop_token stop) {
            Read read;
            if (files.size() == 1) {
                const auto bytes = Files::read(files.front());
                if (isWordList(files, bytes)) {
                    read.wordList = wordListCandidates(*bytes);
                    return read;
                }
            }
            for (const auto& file : files) {
                // After a cancel the texts read so far are still returned but not delivered,
                // because finish() moves the generation on before it requests the stop.
                if (stop.stop_requested()) break;
                if (auto text = fileText(file)) read.texts.push_back(std::move(*text));
            }
            return read;
        },
        [this, title](Read read) {
            if (read.wordList) {
                // The slot is freed first, so a listener told by setWorking() already finds busy()
                // false.
                finish();
                setWorking(std::nullopt);
                presentReview(title, *read.wordList);
                return;
            }
            scan(std::move(read.texts), title, L10n::tr("这些文档"));
        });
}

void TermImports::importFromLinks(const std::string& text) {
    const auto found = links(text);
    if (found.empty() || !begin()) return;
    setWorking(L10n::tr("正在读取 %lld 个链接…", number(found.size())));
    struct Read {
        std::vector<std::string> texts;
        std::vector<std::string> failures;
    };
    inBackground<Read>(
        [found, linkText = sources_.linkText](std::stop_token stop) {
            Read read;
            for (const auto& link : found) {
                if (stop.stop_requested()) break;
                // One failing link does not end the import. A user-facing error supplies its own
                // text; other exceptions get a general one that names the link.
                try {
                    read.texts.push_back(linkText(link, stop));
                } catch (const UserFacingError& error) {
                    read.failures.push_back(error.what());
                } catch (const std::exception&) {
                    read.failures.push_back(L10n::tr("%@ 读取失败", link));
                }
            }
            return read;
        },
        [this](Read read) {
            setWorking(std::nullopt);
            // With no text there is nothing to scan, and the first failure becomes the title of an
            // empty review.
            if (read.texts.empty()) {
                finish();
                presentReview(read.failures.empty() ? L10n::tr("没有读到内容") : read.failures.front(), {});
                return;
            }
            // Five links of which two fail give a title that counts 3 links and 2 unread.
            std::string title = L10n::tr("%lld 个链接", number(read.texts.size()));
            if (!read.failures.empty()) title += L10n::tr("（%lld 个没读到）", number(read.failures.size()));
            scan(std::move(read.texts), title, L10n::tr("这些文档"));
        });
}

// Parsed at once on the calling thread, without the import slot or the background.
void TermImports::importPasted(const std::string& text) {
    presentReview(L10n::tr("粘贴的词表"), wordListCandidates(text));
}

void TermImports::cancel() {
    if (!busy_) return;
    finish();
    setWorking(std::nullopt);
}

void TermImports::addChosen() {
    app_.addTerms(review.chosenTerms(), TermOrigin::Source::imported, {});
    review.isPresented = false;
    changed();
}

// Has to come before poster() and inBackground(), which capture the generation and the stop token
// set here.
bool TermImports::begin() {
    if (busy_) return false;
    busy_ = true;
    ++generation_;
    // A stop source stays stopped once asked, so reusing the old one would tell the next import to
    // quit at its start.
    stop_ = std::stop_source();
    return true;
}

// Serves both the normal end and cancel(). The raised generation makes everything still queued for
// this import stale, status texts included; the stop request merely shortens work that is still
// running.
void TermImports::finish() {
    busy_ = false;
    ++generation_;
    stop_.request_stop();
}

// Nothing is asked when the application has no cleanup backend. An unset askConsent counts as a
// refusal, and an empty result makes readAndScan() leave out the language model.
std::optional<RewriteBackend> TermImports::chooseBackend(const std::string& what) {
    auto backend = app_.cleanupBackend();
    if (!backend) return std::nullopt;
    if (askConsent && askConsent(consentQuestion(what, app_.cleanupServiceName()))) return backend;
    return std::nullopt;
}

void TermImports::setWorking(std::optional<std::string> text) {
    review.working = std::move(text);
    changed();
}

// Carries on the running file or link import without another begin(), so the slot taken for the
// reading also covers the scan.
void TermImports::scan(std::vector<std::string> texts, const std::string& title, const std::string& what) {
    auto backend = chooseBackend(what);
    setWorking(L10n::tr("正在从文档里找专有名词…"));
    // The texts are already in memory, so the reader just hands them over. The empty status
    // function leaves the text set above in place.
    readAndScan([texts = std::move(texts)](std::stop_token) { return texts; }, documentPlan, std::move(backend), {},
                [text = L10n::tr("从%@找到的词", title)](std::size_t) { return text; });
}

void TermImports::readAndScan(std::function<std::vector<std::string>(std::stop_token)> read, ScanPlan plan,
                              std::optional<RewriteBackend> backend, Titled llmStatus, Titled title) {
    struct Found {
        std::size_t texts;
        std::vector<Candidate> candidates;
    };
    // poster() reads generation_, so it is called here and not in the background, which only uses
    // the function it returns.
    auto status = [this, post = poster()](std::string text) {
        post([this, text = std::move(text)] { setWorking(text); });
    };
    inBackground<Found>(
        [read = std::move(read), plan, backend = std::move(backend), llmStatus = std::move(llmStatus), status,
         llm = sources_.llmCandidates](std::stop_token stop) {
            const auto texts = read(stop);
            const auto heuristic = DictionaryImport::heuristicCandidates(texts, plan.minCount);
            std::vector<std::string> llmTerms;
            // The last point at which a cancel saves the request: the model scan takes no stop
            // token and runs to its end once started.
            if (backend && !stop.stop_requested()) {
                if (llmStatus) status(llmStatus(texts.size()));
                // Shuffling a copy means that the texts falling within the character limit need
                // not be those read first. Ranking still uses the original order.
                auto order = texts;
                if (plan.shuffleForLLM) std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device()()));
                llmTerms = llm(order, *backend, plan.llmCharacters);
            }
            return Found{texts.size(), rank(heuristic, llmTerms, texts, plan)};
        },
        [this, title = std::move(title)](Found found) {
            finish();
            setWorking(std::nullopt);
            presentReview(title(found.texts), found.candidates);
        });
}

template <typename Result>
void TermImports::inBackground(std::function<Result(std::stop_token)> work, std::function<void(Result)> then) {
    background_([post = poster(), work = std::move(work), then = std::move(then), stop = stop_.get_token()] {
        // Behind a shared pointer the result is not duplicated when the posted task is copied, and
        // it can be moved out inside a const lambda.
        auto result = std::make_shared<Result>(work(stop));
        post([then, result] { then(std::move(*result)); });
    });
}

std::function<void(Task)> TermImports::poster() {
    // The page may be gone, or the import cancelled, by the time the work is done; the background
    // touches nothing of the page but this executor.
    auto current = lifetime_.guard([this, generation = generation_](const Task& task) {
        // Compared on the main thread at delivery, not when the task is posted, so generation_
        // needs no lock. An import begun as generation 5 becomes stale when cancel() makes it 6,
        // and the next one runs as 7.
        if (generation == generation_) task();
    });
    return [&main = main_, current](Task task) {
        main.post([current, task = std::move(task)]() mutable { current(task); });
    };
}

// Both sides are compared by DictionaryTerm::key, not by their written form. When no candidate is
// new, the review still opens, with its title and no items.
void TermImports::presentReview(const std::string& title, const std::vector<Candidate>& candidates) {
    std::set<std::string> known;
    for (const auto& term : app_.settings().dictionary) known.insert(DictionaryTerm::key(term));
    review.items.clear();
    for (const auto& [term, detail] : candidates)
        if (!known.contains(DictionaryTerm::key(term))) review.items.push_back({term, detail, true});
    review.title = title;
    review.isPresented = true;
    changed();
}

void TermImports::changed() {
    if (onChange) onChange();
}

} // namespace tarvish
