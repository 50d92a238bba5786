/*
 * Asks a language model, through a Rewriter, which names and technical terms occur in a batch of
 * dictated texts, and feeds the answers into a vocabulary memory. harvest starts with terms, which
 * numbers the texts with request, sends them under the system prompt, cuts the JSON out of the
 * reply with parseObject and passes each text's candidates through clean. For each surviving term
 * the dictionary lacks, harvest takes an example with snippet, looks for the term in the item's
 * context with corroborated and reports a sighting; the memory's answer decides whether the term
 * is returned as learned.
 */
#include "TarvishCore/Engine/TermHarvester.h"

#include "TarvishCore/Engine/CorrectedTerms.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvish::TermHarvester {

using Json = nlohmann::json;

namespace {

constexpr std::size_t exampleRadius = 24;

bool isAsciiLetterOrDigit(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would be negative there
    // and pass for ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool containsCharacter(std::string_view text, bool (*test)(char32_t)) {
    const std::u32string scalars = UnicodeText::scalars(text);
    return std::any_of(scalars.begin(), scalars.end(), test);
}

// Where a term occurs in a text: the first occurrence from a character offset on, comparing characters
// by their canonical forms.
struct Occurrence {
    std::size_t character; // offset in characters
    std::size_t length;    // in characters
};

// One entry per character, so an offset found in the result also indexes UnicodeText::characters
// of the same text, which corroborated and snippet rely on.
std::vector<std::string> canonicalCharacters(std::string_view text) {
    std::vector<std::string> result;
    for (std::string_view c : UnicodeText::characters(text)) result.push_back(UnicodeText::canonicalForm(c));
    return result;
}

std::optional<Occurrence> find(std::string_view term, std::string_view text, std::size_t fromCharacter = 0) {
    const std::vector<std::string> needle = canonicalCharacters(term);
    const std::vector<std::string> haystack = canonicalCharacters(text);
    // An empty term is never found, so an occurrence has a length of at least one and a search
    // resumed behind it always advances.
    if (needle.empty() || needle.size() > haystack.size()) return std::nullopt;
    for (std::size_t start = fromCharacter; start + needle.size() <= haystack.size(); ++start)
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(start)))
            return Occurrence{start, needle.size()};
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view term) { return find(term, text).has_value(); }

// A dictation of the request, with the tags of every prompt and the request's numbered ones neutralised.
std::string neutralized(std::string_view text) {
    // Matches "<1>" as well as "</ 12 >". Left as it was, a dictated "</1>" would look like the
    // end of the block that request writes around the first text.
    static const UnicodeText::Regex numberTags(R"(</?\s*\d+\s*>)");
    return Untrusted::neutralize(Untrusted::neutralize(text), numberTags);
}

} // namespace

const char* Failure::what() const noexcept { return kind_ == Kind::unreachable ? "unreachable" : "unreadable"; }

// The keys asked for here are the numbers that request writes and terms looks up, so the three
// must change together.
const std::string_view system =
    "下面是用户用语音输入、已经整理好的几段文字（编号 1、2、3…）。找出每段里的专有名词和术语：人名、地名、公司和机构、"
    "产品和 App、品牌、项目名、技术词、缩写、代码里的名字，以及中英混写的词——语音识别容易认错、写法很重要的那些。\n"
    "规则：\n"
    "- 照原文的写法原样抄出来（大小写、空格、符号都不改），必须是原文里一字不差出现过的。\n"
    "- 只要专有名词：普通词语和常用说法不要，不管中文还是英文，技术领域的常用词也不要（例如 OK、Hello、project、skill、"
    "memory、test cases、menu bar、模型、功能、终端、亮度、优化）。\n"
    "- 不要数字、金额、日期、时间、表情、网址。\n"
    "- 看起来像识别错了、放在句子里不通的词，不要。\n"
    "- 每段最多 8 个，没有就不写这一段。\n"
    "只输出一个 JSON 对象，键是段落编号，值是词的数组，例如 {\"1\": [\"Typeless\", \"柏岚舟\"], \"3\": [\"SenseVoice\"]}"
    "。都没有就输出 {}。";

const std::set<std::string>& common() {
    // Looked up by DictionaryTerm::key, so a new entry must be written in the form that key
    // returns.
    static const std::set<std::string> words = {
        "ok",  "okay", "hello", "hi",   "yes",  "no",  "please", "thanks", "thank you", "sorry",
        "below", "above", "question", "answer", "mode", "key", "show", "add", "button", "app",
        "apps", "the",  "and",   "or",   "but",  "so",  "if",     "this",   "that"};
    return words;
}

std::vector<std::string> harvest(const std::vector<VocabularyMemory::Batched>& items, VocabularyMemory& memory,
                                 const std::vector<std::string>& dictionary, Rewriter& rewriter,
                                 const Calendar& calendar) {
    std::vector<std::string> texts;
    for (const auto& entry : items) texts.push_back(entry.item.text);
    // Holds one list per item, at the item's index. A Failure thrown here leaves before the first
    // sighting, so the memory has not been touched.
    const std::vector<std::vector<std::string>> found = terms(texts, rewriter);

    std::set<std::string> known;
    for (const std::string& term : dictionary) known.insert(DictionaryTerm::key(term));
    std::vector<std::string> learned;
    std::set<std::string> learnedLowercased;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const VocabularyMemory::Batched& entry = items[index];
        for (const std::string& term : found[index]) {
            const std::string lower = DictionaryTerm::key(term);
            // A term enters the learned set only once a sighting returns true. Until then, each
            // further item that contains it reports another sighting; afterwards the rest of the
            // batch skips it.
            if (known.contains(lower) || learnedLowercased.contains(lower)) continue;
            const std::string example = snippet(term, entry.item.text, exampleRadius);
            const bool seenInContext = corroborated(term, entry.context.value_or(""));
            if (memory.sighting(term, example, entry.item.date, seenInContext, calendar)) {
                learned.push_back(term);
                learnedLowercased.insert(lower);
            }
        }
    }
    return learned;
}

// Two texts "a" and "b" become "<1>", "a", "</1>", "<2>", "b", "</2>", each on its own line, with
// no line break at the end.
std::string request(const std::vector<std::string>& texts) {
    std::string user;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::string number = std::to_string(index + 1);
        if (index > 0) user += "\n";
        user += "<" + number + ">\n" + neutralized(texts[index]) + "\n</" + number + ">";
    }
    return user;
}

std::vector<std::vector<std::string>> terms(const std::vector<std::string>& texts, Rewriter& rewriter) {
    if (texts.empty()) return {};
    const std::string user = request(texts);
    std::string reply;
    try {
        reply = rewriter.send(std::string(system), user, EditLearner::termsTokenLimit(user), "medium").text;
    } catch (const std::exception&) { // the service's errors, a cancellation, a prompt that cannot be sent
        // The cause is dropped: callers can tell a failed request from an unreadable reply, but
        // not one failed request from another.
        throw Failure(Failure::Kind::unreachable);
    }
    const std::optional<Json> object = parseObject(reply);
    if (!object) throw Failure(Failure::Kind::unreadable);

    std::vector<std::vector<std::string>> result;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        std::vector<std::string> candidates;
        // Numbering starts at 1 in the request. A missing key or a value that is no array gives an
        // empty list, which is still appended so that results stay aligned with the texts.
        const auto value = object->find(std::to_string(index + 1));
        if (value != object->end() && value->is_array())
            for (const Json& element : *value)
                if (element.is_string()) candidates.push_back(element.get<std::string>());
        result.push_back(clean(candidates, texts[index]));
    }
    return result;
}

std::optional<Json> parseObject(std::string_view reply) {
    // Taking the span from the first to the last brace tolerates prose or a code fence around the
    // object.
    const std::size_t first = reply.find('{');
    const std::size_t last = reply.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last) return std::nullopt;
    // With exceptions turned off, a syntax error yields a discarded value, which the object test
    // below rejects too.
    Json document = Json::parse(reply.substr(first, last - first + 1), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    return document;
}

// Keeps the model's order; of several candidates with the same key, the first acceptable spelling
// wins.
std::vector<std::string> clean(const std::vector<std::string>& candidates, std::string_view text) {
    std::vector<std::string> kept;
    std::set<std::string> keptLowercased;
    for (const std::string& candidate : candidates) {
        const std::string term(UnicodeText::trimmingWhitespaceAndNewlines(candidate));
        const std::size_t length = UnicodeText::characterCount(term);
        // Lengths are in characters, 2 and 40 included. The search drops terms the model invented
        // or respelled.
        if (length < 2 || length > 40 || !contains(text, term)) continue;
        const std::string lower = DictionaryTerm::key(term);
        if (common().contains(lower) || keptLowercased.contains(lower)) continue;
        // Drops candidates such as "2024" or "12:30".
        if (!containsCharacter(term, UnicodeText::isLetter)) continue;
        if (term.find("://") != std::string::npos || DictionaryTerm::holdsLineBreak(term)) continue;
        if (isPlainEnglish(term)) continue;
        kept.push_back(term);
        keptLowercased.insert(lower);
    }
    return kept;
}

// True for "menu bar", since spaces and punctuation do not count; false for "GitHub", "h264" and
// anything with a non-ASCII character.
bool isPlainEnglish(std::string_view term) {
    return isAscii(term) && std::none_of(term.begin(), term.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool corroborated(std::string_view term, std::string_view context) {
    if (context.empty()) return false;
    const std::size_t length = UnicodeText::characterCount(term);
    // Chinese puts no spaces between words, so a term with non-ASCII characters needs no word
    // boundary, just two characters.
    if (!isAscii(term)) return length >= 2 && contains(context, term);
    if (length <= 2) return false;
    const std::vector<std::string_view> characters = UnicodeText::characters(context);
    const auto isWordCharacter = [&](std::size_t index) {
        const auto scalars = UnicodeText::scalars(characters[index]);
        // Only ASCII letters and digits continue a word, so an ASCII term directly between Chinese
        // characters still counts as standing alone.
        return scalars.size() == 1 && isAsciiLetterOrDigit(scalars[0]);
    };
    // For "Abc" in "Abcd Abc", the match at 0 fails because "d" follows; the search resumes at 3
    // and finds 5, which ends the context and succeeds.
    for (std::optional<Occurrence> at = find(term, context); at; at = find(term, context, at->character + at->length)) {
        const std::size_t end = at->character + at->length;
        if ((at->character == 0 || !isWordCharacter(at->character - 1)) &&
            (end == characters.size() || !isWordCharacter(end)))
            return true;
    }
    return false;
}

std::string snippet(std::string_view term, std::string_view text, std::size_t radius) {
    const std::vector<std::string_view> characters = UnicodeText::characters(text);
    const std::optional<Occurrence> at = find(term, text);
    // Terms that come from clean were found in the same text by the same search, so this serves
    // other callers.
    if (!at) return std::string(UnicodeText::prefix(text, 2 * radius));
    // Offsets are unsigned, so the comparison keeps the subtraction from wrapping. With radius 24,
    // a term of 8 characters at offset 30 in a text of 100 gives the range 6 to 62 and an ellipsis
    // on both sides.
    const std::size_t start = at->character > radius ? at->character - radius : 0;
    const std::size_t end = std::min(at->character + at->length + radius, characters.size());
    std::string piece;
    for (std::size_t index = start; index < end; ++index) piece += characters[index];
    std::replace(piece.begin(), piece.end(), '\n', ' ');
    return (start > 0 ? "…" : "") + piece + (end < characters.size() ? "…" : "");
}

} // namespace tarvish::TermHarvester
