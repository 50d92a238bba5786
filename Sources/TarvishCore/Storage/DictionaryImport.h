#pragma once

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvish {

class Rewriter;

// Gathers text from which dictionary terms can be taken (a pasted list, documents, shared-document
// links) and proposes terms from it. No state; everything blocks its caller.
namespace DictionaryImport {

// ---- sources

// The terms of a pasted or typed list: one or more per line, headers, quotes and repeats dropped.
std::vector<std::string> parse(std::string_view text);

// The file extensions (lower case) that the folder and file readers accept.
const std::set<std::string>& supportedExtensions();
// One text per readable document below `folder`, until `maxFiles` texts or `maxChars` characters are
// reached. Hidden entries, tool folders and links are not followed; unreadable files are skipped.
std::vector<std::string> folderTexts(const std::filesystem::path& folder, std::size_t maxFiles, std::size_t maxChars);
// The plain text of one document, or nothing when it cannot be read.
std::optional<std::string> fileText(const std::filesystem::path& file);

// Markdown without front matter, code, bare addresses and link targets.
std::string cleanMarkdown(std::string_view markdown);
// HTML without scripts, comments and tags, with the common entities decoded.
std::string htmlToText(std::string_view html);
// The plain text of an RTF document: its body text without control words, groups of destinations
// and pictures; nothing when it is not RTF.
std::optional<std::string> rtfToText(std::string_view rtf);

// Why a shared-document link gave no text; each names the link's site.
class LinkError : public UserFacingError {
public:
    enum class Kind { needsLogin, unreadable, notFound };
    LinkError(Kind kind, const std::string& site);
    Kind kind() const { return kind_; }
    const std::string& site() const { return site_; }

private:
    Kind kind_;
    std::string site_;
};

// The text of a shared online document: an export address for the known document service, the page
// itself elsewhere. HTTPS only, redirects included (at most five, to any host; a document-service
// address reached by one is fetched through its export address too). Throws
// LinkError, or the session's HTTPError unchanged. Blocks for the transfer.
std::string linkText(std::string_view link, HTTPSession& session, std::stop_token stop = {});

// ---- candidates

// A term as found in the texts and how often it occurs.
using HeuristicCandidate = std::pair<std::string, std::size_t>;

// Lower-case English words never proposed by the heuristic.
const std::set<std::string>& commonWords();
// Capitalised, camel-case and letter-digit words seen at least `minCount` times, most frequent first.
std::vector<HeuristicCandidate> heuristicCandidates(const std::vector<std::string>& texts, std::size_t minCount);

// The system prompt of the extraction request.
extern const std::string_view extractionSystem;
// The proper nouns and terms that the language model finds in the texts (at most `maxChars` characters
// of them are sent, in chunks one after another, secrets redacted), in the order found. A failed
// request only loses the terms of its chunk.
std::vector<std::string> llmCandidates(const std::vector<std::string>& texts, Rewriter& rewriter,
                                       std::size_t maxChars);

// The chunks that `llmCandidates` sends: texts taken whole while the budget lasts, each followed by a
// line feed, a chunk closed once it passes 12,000 characters.
std::vector<std::string> chunks(const std::vector<std::string>& texts, std::size_t maxChars);
// The reply budget of one chunk.
long long maxTokens(std::string_view chunk);

} // namespace DictionaryImport

} // namespace tarvish
