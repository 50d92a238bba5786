/*
 * Pasted lists and documents of several formats are turned here into plain text and clean terms. A
 * pasted list goes through lines, items and trimmedItem before parse drops headers, repeats and
 * pieces of unsuitable length. Documents go through fileText, which picks a reader by extension:
 * Markdown and HTML are stripped by regular expressions below, the richer formats by rtfToText and
 * DocumentReaders. folderTexts walks a directory tree and hands each accepted file to fileText. A
 * document that gives no text is an empty optional, which the folder walk skips.
 */
#include "TarvishCore/Storage/DictionaryImport.h"

#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Storage/DocumentReaders.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tarvish::DictionaryImport {

namespace {

// The text after the last break is added even when it is empty, so empty input gives one empty
// line; parse skips such lines.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    std::u32string line;
    for (char32_t c : UnicodeText::scalars(text)) {
        if (DictionaryTerm::isLineBreak(c)) {
            result.push_back(UnicodeText::utf8(line));
            line.clear();
        } else {
            line += c;
        }
    }
    result.push_back(UnicodeText::utf8(line));
    return result;
}

// Runs of separators leave no empty pieces: "a,,b" split at "," gives "a" and "b". Matching is by
// code point, so a separator of several UTF-8 bytes is found whole.
std::vector<std::string> split(std::string_view text, const std::u32string& separators) {
    std::vector<std::string> pieces;
    std::u32string piece;
    for (char32_t c : UnicodeText::scalars(text)) {
        if (separators.find(c) != std::u32string::npos) {
            if (!piece.empty()) pieces.push_back(UnicodeText::utf8(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(UnicodeText::utf8(piece));
    return pieces;
}

bool isQuoteMark(char32_t c) { return c == U'"' || c == U'\'' || c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019; }
// Blanks and tabs: what trimming white space removes.
bool isBlank(char32_t c) { return UnicodeText::trimmingWhitespace(UnicodeText::utf8(std::u32string(1, c))).empty(); }

// White space and quote marks off both ends.
std::string trimmedItem(std::string_view item) {
    // Both ends are examined as code points because curly quotes take several bytes in UTF-8.
    // Blanks and quotes may be mixed in any order, and an item made only of them ends with begin
    // equal to end and comes back empty.
    std::u32string scalars = UnicodeText::scalars(item);
    std::size_t begin = 0, end = scalars.size();
    while (begin < end && (isBlank(scalars[begin]) || isQuoteMark(scalars[begin]))) ++begin;
    while (end > begin && (isBlank(scalars[end - 1]) || isQuoteMark(scalars[end - 1]))) --end;
    return UnicodeText::utf8(scalars.substr(begin, end - begin));
}

// A line with a double quote and at least two comma pieces is treated as a table row, of which
// only the first column is a term: "Kubernetes","a note" gives just the first piece, quotes
// included, which trimmedItem removes later. The unquoted line Kubernetes, Docker gives both
// words.
std::vector<std::string> items(std::string_view line) {
    const std::vector<std::string> commaPieces = split(line, U",");
    const bool isCSVRow = line.find(',') != std::string_view::npos && commaPieces.size() > 1 &&
                          line.find('"') != std::string_view::npos;
    if (isCSVRow) return {commaPieces.front()};
    // Space is not a separator, so a term of several words stays whole. The escapes are the
    // full-width comma, the ideographic comma and the full-width semicolon.
    return split(line, U",\uFF0C\t\u3001\uFF1B;");
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Text in another encoding is refused, not converted, so such a file counts as unreadable.
std::optional<std::string> readUTF8(const std::filesystem::path& file) {
    std::optional<std::string> bytes = readFile(file);
    if (!bytes || !UnicodeText::isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

// The path's extension includes its dot, which is dropped: "Notes.MD" gives "md", and a name
// without an extension gives an empty string.
std::string extensionOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return asciiLowercased(extension);
}

bool isNeverRead(const std::filesystem::path& entry) {
    static const std::set<std::string> names{"node_modules", ".git", ".obsidian", ".trash"};
    return names.contains(entry.filename().string());
}

// `from` must not be empty, since the search would then match at every position and the loop would
// not end.
std::string replacingLiteral(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continuing behind the inserted text means a replacement is not scanned again in the same
        // call.
        at += to.size();
    }
    return text;
}

} // namespace

std::vector<std::string> parse(std::string_view text) {
    // Headings are compared by key and dropped wherever they occur, not only on the first line.
    static const std::set<std::string> headers{"word", "words", "term", "terms", "phrase", "词", "词条", "单词"};
    std::vector<std::string> kept;
    std::set<std::string> keptLowercased;
    for (const std::string& rawLine : lines(text)) {
        const std::string_view line = UnicodeText::trimmingWhitespace(rawLine);
        if (line.empty()) continue;
        for (const std::string& piece : items(line)) {
            std::string item = trimmedItem(piece);
            const std::size_t length = UnicodeText::characterCount(item);
            // The limit counts characters, not bytes, and 60 itself is still accepted. Length 0 is
            // what trimming leaves of a piece made of blanks and quotes.
            if (length < 1 || length > 60) continue;
            std::string lower = DictionaryTerm::key(item);
            // The insertion both tests for a repeat and records the key. Since the key serves only
            // for comparison, the first written form is the one returned, in input order.
            if (headers.contains(lower) || !keptLowercased.insert(std::move(lower)).second) continue;
            kept.push_back(std::move(item));
        }
    }
    return kept;
}

// Keep this in step with the branches of fileText: an extension listed only here is opened but
// gives nothing, and one handled only there is not reached by the folder walk. Entries must be
// lower case because extensionOf lowers what it compares.
const std::set<std::string>& supportedExtensions() {
    static const std::set<std::string> extensions{"md",  "markdown", "txt",  "csv", "html", "htm",
                                                  "rtf", "docx",     "doc",  "odt", "pdf"};
    return extensions;
}

std::vector<std::string> folderTexts(const std::filesystem::path& folder, std::size_t maxFiles, std::size_t maxChars) {
    namespace fs = std::filesystem;
    std::vector<std::string> texts;
    std::size_t total = 0;
    // One listing per open folder, innermost last. A folder that cannot be opened, or listed to its
    // end, loses only its own entries: the walk goes on with the rest. Links are neither followed into
    // other folders nor read: the walk stays inside the chosen folder.
    std::vector<fs::directory_iterator> listings;
    std::error_code error;
    // A folder that cannot be opened yields an end iterator, which the loop then pops like a
    // finished listing. The same holds for the subfolders added below.
    listings.emplace_back(folder, error);
    while (!listings.empty()) {
        // This reference is valid only until another listing is pushed, because growth of the
        // vector may move its elements.
        fs::directory_iterator& listing = listings.back();
        if (listing == fs::directory_iterator()) {
            listings.pop_back();
            continue;
        }
        // The entry is copied and the listing advanced before any test, so each `continue` below
        // goes on to the next entry and the entry survives the change of the iterator.
        const fs::directory_entry entry = *listing;
        listing.increment(error);
        if (error) listing = fs::directory_iterator();

        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") || isNeverRead(entry.path())) continue;
        // The link test must precede the directory and file tests, which follow links to their
        // targets.
        const bool isLink = entry.is_symlink(error);
        if (error || isLink) continue;
        if (entry.is_directory(error)) {
            listings.emplace_back(entry.path(), error);
            continue;
        }
        if (!entry.is_regular_file(error) || !supportedExtensions().contains(extensionOf(entry.path()))) continue;
        const std::uintmax_t size = entry.file_size(error);
        // A file of 19,999,999 bytes is still read; one byte more and it is skipped before being
        // loaded.
        if (error || size > 19'999'999) continue;
        std::optional<std::string> text = fileText(entry.path());
        if (!text) continue;
        total += UnicodeText::characterCount(*text);
        texts.push_back(std::move(*text));
        // The limits are tested after adding, so texts are not cut: with `maxChars` 100, texts of
        // 80 and 50 characters are both returned, 130 in total.
        if (texts.size() >= maxFiles || total >= maxChars) break;
    }
    return texts;
}

std::optional<std::string> fileText(const std::filesystem::path& file) {
    const std::string extension = extensionOf(file);
    if (extension == "md" || extension == "markdown") {
        std::optional<std::string> text = readUTF8(file);
        return text ? std::optional(cleanMarkdown(*text)) : std::nullopt;
    }
    if (extension == "txt" || extension == "csv") return readUTF8(file);
    if (extension == "html" || extension == "htm") {
        std::optional<std::string> text = readUTF8(file);
        return text ? std::optional(htmlToText(*text)) : std::nullopt;
    }
    if (extension == "rtf") {
        // RTF is passed on as raw bytes, without the UTF-8 check that the text formats go through.
        std::optional<std::string> bytes = readFile(file);
        return bytes ? rtfToText(*bytes) : std::nullopt;
    }
    if (extension == "docx") return DocumentReaders::officeOpenXMLText(file);
    if (extension == "odt") return DocumentReaders::openDocumentText(file);
    if (extension == "pdf") return DocumentReaders::pdfText(file);
    if (extension == "doc") return DocumentReaders::wordText(file);
    return std::nullopt;
}

std::string cleanMarkdown(std::string_view markdown) {
    static const UnicodeText::Regex frontMatter("(?s)^---\n.*?\n---\n");
    static const UnicodeText::Regex fencedCode("(?s)```.*?```");
    static const UnicodeText::Regex inlineCode("`[^`\n]*`");
    static const UnicodeText::Regex address(R"(https?://\S+)");
    // Takes the opening brackets and, when there is a bar, the page name before it:
    // "[[Page|Shown]]" keeps "Shown" and "[[Page]]" keeps "Page".
    static const UnicodeText::Regex wikiOpening(R"(!?\[\[([^\]|]*\|)?)");
    static const UnicodeText::Regex wikiClosing(R"(\]\])");
    static const UnicodeText::Regex link(R"(!?\[([^\]]*)\]\([^)]*\))");
    std::string text = frontMatter.replacingAll(markdown, " ");
    // Fenced blocks must go before inline code, whose pattern would match two of the three
    // backticks as an empty span and break the fence.
    text = fencedCode.replacingAll(text, " ");
    text = inlineCode.replacingAll(text, " ");
    text = address.replacingAll(text, " ");
    text = wikiOpening.replacingAll(text, " ");
    text = wikiClosing.replacingAll(text, " ");
    // A link keeps its text: what lies between its first "[" and the first "]" after it.
    std::string result;
    std::size_t copied = 0;
    // The match offsets refer to `text`, so it must stay unchanged during this loop. For "see
    // [Guide](guide.md) now", the pieces copied are "see ", "Guide" and, after the loop, " now".
    for (const UnicodeText::Regex::Match& match : link.matches(text)) {
        const std::size_t open = text.find('[', match.begin);
        const std::size_t close = text.find(']', open);
        result.append(text, copied, match.begin - copied);
        result.append(text, open + 1, close - open - 1);
        copied = match.end;
    }
    result.append(text, copied);
    return result;
}

std::string htmlToText(std::string_view html) {
    // The back reference makes an element end at a closing tag of its own name. Its content goes
    // too, which is why this runs before the tag pattern, which would leave script code behind as
    // text.
    static const UnicodeText::Regex hidden(R"((?is)<(script|style|noscript|svg)[^>]*>.*?</\1>)");
    static const UnicodeText::Regex comment("(?s)<!--.*?-->");
    static const UnicodeText::Regex lineEnd(R"((?i)<br\s*/?>|</(p|div|li|h[1-6]|tr)>)");
    static const UnicodeText::Regex tag("<[^>]+>");
    static const UnicodeText::Regex blanks("[ \t]{2,}");
    std::string text = hidden.replacingAll(html, " ");
    text = comment.replacingAll(text, " ");
    // Block ends become line feeds before the general tag pattern can turn them into spaces, so
    // separate paragraphs and list items stay on separate lines.
    text = lineEnd.replacingAll(text, "\n");
    text = tag.replacingAll(text, " ");
    // Entities are decoded only after the tags are gone: "&lt;b&gt;" in the page survives as the
    // text "<b>", where decoding first would have it removed as a tag.
    text = replacingLiteral(std::move(text), "&nbsp;", " ");
    text = replacingLiteral(std::move(text), "&amp;", "&");
    text = replacingLiteral(std::move(text), "&lt;", "<");
    text = replacingLiteral(std::move(text), "&gt;", ">");
    text = replacingLiteral(std::move(text), "&quot;", "\"");
    text = replacingLiteral(std::move(text), "&#39;", "'");
    // Last, because the earlier replacements leave spaces of their own. Line feeds are not in the
    // pattern and stay.
    return blanks.replacingAll(text, " ");
}

} // namespace tarvish::DictionaryImport
