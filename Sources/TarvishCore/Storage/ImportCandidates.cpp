/*
 * Finds candidate dictionary terms in a list of texts, in two independent ways. The local way
 * counts words whose letters look like a name or a code and ranks them by frequency. The other
 * cuts the texts into chunks, sends them through the rewriter with secrets redacted, and keeps an
 * answer only if it occurs in the texts. Both return candidates and leave storing them to the
 * caller.
 */
#include "TarvishCore/Storage/DictionaryImport.h"

#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Rewrite/TextNorm.h"
#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace tarvish::DictionaryImport {

namespace {

constexpr std::size_t chunkCharacters = 12000;

// Case-sensitive containment with canonically equivalent sequences counting as equal.
bool containsCanonically(const std::string& canonicalText, std::string_view term) {
    // The text must be in canonical form already; only the term is converted here.
    return canonicalText.find(UnicodeText::canonicalForm(term)) != std::string::npos;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The line break keeps a term from matching across two texts: "Open" and "AI" do not yield
        // "OpenAI".
        if (i > 0) result += '\n';
        result += texts[i];
    }
    return result;
}

// The reply's terms when it is exactly a JSON array of texts.
std::optional<std::vector<std::string>> replyTerms(const std::string& reply) {
    // With exceptions off, a malformed reply parses to a discarded value, which is no array. Words
    // or a code fence around the array therefore lose the reply, while [] is a valid empty one.
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<std::string> terms;
    for (const nlohmann::json& element : parsed) {
        if (!element.is_string()) return std::nullopt;
        terms.push_back(element.get<std::string>());
    }
    return terms;
}

} // namespace

const std::set<std::string>& commonWords() {
    static const std::set<std::string> words{
        "the", "and", "for",  "you", "this",  "that", "with", "ok", "okay",  "yes",    "no",    "hello", "hi",  "so",
        "but", "if",  "then", "we",  "i",     "it",   "is",   "are", "my",   "me",     "a",     "an",    "of",  "to",
        "in",  "on",  "at",   "what", "how", "why",  "when", "now", "also", "just",   "first", "next",  "thanks", "thank"};
    return words;
}

std::vector<HeuristicCandidate> heuristicCandidates(const std::vector<std::string>& texts, std::size_t minCount) {
    // The look-arounds match nothing, so the whole match is the one capture group.
    static const UnicodeText::Regex candidate(
        "(?<![A-Za-z0-9_.-])([A-Z][A-Za-z0-9]*(?:[ .-][A-Z][A-Za-z0-9]+)*|[a-z]+[A-Z][A-Za-z0-9]*|"
        "[A-Za-z]*[0-9][A-Za-z0-9-]*[A-Za-z][A-Za-z0-9-]*)(?![A-Za-z0-9_])");
    std::map<std::string, std::size_t> counts;
    for (const std::string& text : texts)
        for (const UnicodeText::Regex::Match& match : candidate.matches(text)) {
            std::string term = text.substr(match.begin, match.end - match.begin);
            // The whole match is compared, in lower case like the list: "The" is dropped, but "The
            // Claude" is one match and counts.
            if (UnicodeText::characterCount(term) < 2 || commonWords().contains(UnicodeText::lowercased(term)))
                continue;
            ++counts[term];
        }
    std::vector<HeuristicCandidate> result;
    for (auto& [term, count] : counts)
        if (count >= minCount) result.emplace_back(term, count);
    // The map hands the terms over in byte order, and the stable sort keeps that order among equal
    // counts.
    std::stable_sort(result.begin(), result.end(),
                     [](const HeuristicCandidate& a, const HeuristicCandidate& b) { return a.second > b.second; });
    return result;
}

// The reading side relies on two of these demands: the original spelling, for the containment
// test, and nothing but a JSON array of strings, for replyTerms.
const std::string_view extractionSystem =
    "下面是一位用户过去语音输入的文字。找出其中的专有名词和术语：人名、公司名、产品名、地名、项目名、技术术语、缩写，"
    "以及中英混写的特殊写法（如 iCloud、JSONL、Claude Code）。\n"
    "普通词语不要。按原文写法输出，去重。只输出 JSON 字符串数组。";

std::vector<std::string> chunks(const std::vector<std::string>& texts, std::size_t maxChars) {
    std::vector<std::string> result;
    long long budget = static_cast<long long>(maxChars);
    std::string chunk;
    std::size_t chunkLength = 0;
    for (const std::string& text : texts) {
        // The budget is tested between texts, not within one: with maxChars 100 and three texts of
        // 60 characters it goes 100, 40, -20, so two are taken whole. It is signed so that it can
        // drop below zero.
        if (budget < 1) break;
        const std::size_t length = UnicodeText::characterCount(text);
        budget -= static_cast<long long>(length);
        chunk += text;
        chunk += '\n';
        chunkLength += length + 1;
        // Checked after a whole text is added, so a chunk can exceed the limit by as much as its
        // last text.
        if (chunkLength > chunkCharacters) {
            result.push_back(std::move(chunk));
            chunk.clear();
            chunkLength = 0;
        }
    }
    if (!chunk.empty()) result.push_back(std::move(chunk));
    return result;
}

long long maxTokens(std::string_view chunk) {
    const long long tripled = 3 * static_cast<long long>(UnicodeText::characterCount(chunk));
    // Allows 1.5 tokens a character, held between 16000 and 64000: 10000 characters give 16000,
    // 12000 give 18000 and 50000 give 64000.
    return tripled < 32000 ? 16000 : std::min<long long>(64000, tripled / 2);
}

std::vector<std::string> llmCandidates(const std::vector<std::string>& texts, Rewriter& rewriter,
                                       std::size_t maxChars) {
    const std::string source = UnicodeText::canonicalForm(joined(texts));
    std::vector<std::string> kept;
    std::set<std::string> keptLowercased;
    for (const std::string& chunk : chunks(texts, maxChars)) {
        if (TextNorm::normalized(chunk).empty()) continue;
        std::optional<std::vector<std::string>> terms;
        try {
            // Imported documents are as untrusted as dictation context: their secrets never leave.
            const std::string user = Untrusted::redactSecrets(chunk);
            terms = replyTerms(rewriter.send(std::string(extractionSystem), user, maxTokens(chunk), "medium").text);
        } catch (const std::exception&) {
            continue; // only this chunk's terms are lost
        }
        if (!terms) continue;
        for (const std::string& element : *terms) {
            const std::string term(UnicodeText::trimmingWhitespace(element));
            const std::size_t length = UnicodeText::characterCount(term);
            if (length == 0 || length > 40 || DictionaryTerm::holdsLineBreak(term)) continue;
            // Drops what the model invented or respelled. Case counts, so "icloud" fails against
            // "iCloud".
            if (!containsCanonically(source, term)) continue;
            // Comes after the other checks so that a rejected spelling cannot block a good one
            // with the same key. Among good ones the first wins.
            if (!keptLowercased.insert(DictionaryTerm::key(term)).second) continue;
            kept.push_back(term);
        }
    }
    return kept;
}

} // namespace tarvish::DictionaryImport
