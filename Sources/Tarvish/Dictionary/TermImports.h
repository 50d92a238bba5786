#pragma once

#include "Tarvish/Dictionary/ImportReview.h"

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Rewrite/RewriteBackend.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

class DictionaryApp;

// The dictionary page's imports: they read texts off the main thread, find terms in them (with the
// cleanup service only when the user agrees) and fill the review. One import runs at a time; a second
// is refused until it ends or is cancelled, so the review never changes under the user.
class TermImports {
public:
    // The blocking readers and the language-model scan, replaced in tests.
    struct Sources {
        std::function<std::vector<std::string>(const std::filesystem::path&, std::size_t maxFiles, std::size_t maxChars)>
            folderTexts;
        std::function<std::optional<std::string>(const std::filesystem::path&)> fileText;
        // Throws a user-facing error when the link gives no text.
        std::function<std::string(const std::string& link, std::stop_token)> linkText;
        std::function<std::vector<std::string>(const std::vector<std::string>& texts, const RewriteBackend&,
                                               std::size_t maxChars)>
            llmCandidates;

        // The dictionary importer's readers; links go through a session of their own, and each
        // language-model scan through a short-lived rewriter with a fresh session.
        static Sources system();
        static Sources system(HTTPSession::Configuration links, HTTPSession::Configuration languageModel);
    };
    using Background = std::function<void(Task)>;

    // The question asked before any text goes to the cleanup service.
    struct ConsentQuestion {
        std::string message;
        std::string detail;
        std::string accept;
        std::string decline;
    };
    using Consent = std::function<bool(const ConsentQuestion&)>;

    using Candidate = std::pair<std::string, std::string>; // term, detail

    TermImports(DictionaryApp& app, MainThreadExecutor& main, Sources sources, Background background);
    ~TermImports();

    ImportReview review;
    // Told after every change of `review`.
    std::function<void()> onChange;
    // Asks the user; without an answer the scan stays on this machine.
    Consent askConsent;

    bool busy() const { return busy_; }
    void importFromFolder(const std::filesystem::path& folder);
    void importFromFiles(const std::vector<std::filesystem::path>& files);
    void importFromLinks(const std::string& text);
    void importPasted(const std::string& text);
    // Drops the running import; whatever it still finds is discarded.
    void cancel();
    // The review sheet's add action: the ticked terms, as imported.
    void addChosen();

    static ConsentQuestion consentQuestion(const std::string& what, const std::string& service);
    // The pieces of the text that begin with "http".
    static std::vector<std::string> links(const std::string& text);
    // A single short-lined CSV or TXT file is a word list rather than a document.
    static bool isWordList(const std::vector<std::filesystem::path>& files, const std::optional<std::string>& bytes);

    // How one kind of source is scanned.
    struct ScanPlan {
        std::size_t minCount;
        std::size_t llmCharacters;
        bool llmTermsCountAtLeastOnce;
        std::optional<std::size_t> keep;
        bool shuffleForLLM;
    };
    // Heuristic counts, then the terms only the language model found, highest count first.
    static std::vector<Candidate> rank(const std::vector<std::pair<std::string, std::size_t>>& heuristic,
                                       const std::vector<std::string>& llmTerms, const std::vector<std::string>& texts,
                                       const ScanPlan& plan);

private:
    using Titled = std::function<std::string(std::size_t texts)>;

    // Takes the import slot; false when one is running.
    bool begin();
    void finish();
    std::optional<RewriteBackend> chooseBackend(const std::string& what);
    void setWorking(std::optional<std::string> text);
    void scan(std::vector<std::string> texts, const std::string& title, const std::string& what);
    // Reads in the background with `read`, then scans with `plan`; the status texts and the title are
    // made from the number of texts read.
    void readAndScan(std::function<std::vector<std::string>(std::stop_token)> read, ScanPlan plan,
                     std::optional<RewriteBackend> backend, Titled llmStatus, Titled title);
    // Runs `work` in the background and `then` on the main thread, unless the import was cancelled.
    template <typename Result>
    void inBackground(std::function<Result(std::stop_token)> work, std::function<void(Result)> then);
    // Posts to the main thread what belongs to the current import only.
    std::function<void(Task)> poster();
    void presentReview(const std::string& title, const std::vector<Candidate>& candidates);
    void changed();

    DictionaryApp& app_;
    MainThreadExecutor& main_;
    Sources sources_;
    Background background_;
    bool busy_ = false;
    std::uint64_t generation_ = 0;
    std::stop_source stop_;
    Lifetime lifetime_;
};

} // namespace tarvish
