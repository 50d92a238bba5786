/*
 * Walks RTF once from start to end and gathers its body text as UTF-8. The main loop in read
 * handles braces and plain characters and hands each backslash to controlWord, which may pass on
 * to hexByte or unicodeUnit. A stack of group states decides whether text counts, while escaped
 * bytes wait in a buffer until flushBytes decodes them as one run. All steps share the position
 * at_, which each must move past what it consumed.
 */
#include "TarvishCore/Storage/DictionaryImport.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <unicode/ucnv.h>

#include <cctype>
#include <charconv>
#include <memory>

// A small RTF reader: enough of the format to take the body text of documents that word processors
// write, leaving out formatting, tables of fonts and styles, metadata, pictures and embedded objects.
namespace tarvish::DictionaryImport {

namespace {

// An opening brace copies the enclosing group's state and the closing brace drops the copy, so a
// change made inside a group ends with it and nested groups inherit it.
struct GroupState {
    bool skipped = false; // a destination whose text is not body text
    int unicodeSkip = 1;  // fallback characters after a \u character
};

bool isSkippedDestination(std::string_view word) {
    static const std::set<std::string, std::less<>> destinations{
        "fonttbl",  "colortbl", "stylesheet",  "info",     "pict",       "object",   "header",    "footer",
        "headerl",  "headerr",  "headerf",     "footerl",  "footerr",    "footerf",  "footnote",  "themedata",
        "colorschememapping",   "datastore",   "latentstyles", "listtable", "listoverridetable", "rsidtbl",
        "generator", "xmlnstbl", "mmathPr",    "fldinst",  "filetbl",    "revtbl",   "pgdsctbl",  "nonshppict",
        "bkmkstart", "bkmkend", "userprops"};
    return destinations.contains(word);
}

class Reader {
public:
    explicit Reader(std::string_view rtf) : rtf_(rtf) {}

    std::string read() {
        // The bottom state belongs to no brace. It is never popped, even by surplus closing
        // braces, so groups.back() is always valid.
        std::vector<GroupState> groups{GroupState{}};
        while (at_ < rtf_.size()) {
            const char c = rtf_[at_];
            if (c == '{') {
                flushBytes();
                groups.push_back(groups.back());
                ++at_;
            } else if (c == '}') {
                flushBytes();
                if (groups.size() > 1) groups.pop_back();
                ++at_;
            } else if (c == '\\') {
                controlWord(groups);
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks in the source are only layout; breaks in the text come from
                // control words such as \par. They do not count as fallback characters either.
                ++at_;
            } else {
                if (pendingSkip_ > 0) --pendingSkip_;
                else if (!groups.back().skipped) append(std::string_view(&rtf_[at_], 1));
                ++at_;
            }
        }
        flushBytes();
        return text_;
    }

private:
    void append(std::string_view utf8) {
        // Bytes still waiting come earlier in the document than this text, so they must be decoded
        // and added first.
        flushBytes();
        text_ += utf8;
    }

    void controlWord(std::vector<GroupState>& groups) {
        GroupState& group = groups.back();
        ++at_;
        if (at_ >= rtf_.size()) return;
        const char symbol = rtf_[at_];
        // A backslash before anything but a letter is a one-character symbol, without a number or
        // a closing space.
        if (!std::isalpha(static_cast<unsigned char>(symbol))) {
            ++at_;
            if (symbol == '\'') {
                hexByte(group);
            } else if (symbol == '*') {
                group.skipped = true; // an optional destination this reader does not know
            } else if (!group.skipped) {
                // Symbols not listed here, such as the optional hyphen \-, leave nothing in the
                // text.
                if (symbol == '\\' || symbol == '{' || symbol == '}') append(std::string_view(&symbol, 1));
                else if (symbol == '~') append("\u00A0");
                else if (symbol == '_') append("\u2011");
                else if (symbol == '\n' || symbol == '\r') append("\n");
            }
            return;
        }
        const std::size_t begin = at_;
        while (at_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[at_]))) ++at_;
        const std::string_view word = rtf_.substr(begin, at_ - begin);
        std::optional<int> parameter;
        const std::size_t numberBegin = at_;
        if (at_ < rtf_.size() && rtf_[at_] == '-') ++at_;
        while (at_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[at_]))) ++at_;
        // "\fs24" gives the word "fs" and the parameter 24. A lone "-" or a number too large for
        // int is passed over but leaves the parameter empty, as if none had been written.
        if (at_ > numberBegin) {
            int value = 0;
            if (std::from_chars(rtf_.data() + numberBegin, rtf_.data() + at_, value).ec == std::errc()) parameter = value;
        }
        // One space after a control word is its delimiter and not text; a second one would be kept
        // as text.
        if (at_ < rtf_.size() && rtf_[at_] == ' ') ++at_;

        if (word == "bin") {
            // The raw data may contain braces and backslashes, so it is jumped over by its count
            // and never parsed. The count is held between zero and the end of the input.
            at_ = std::min(rtf_.size(), at_ + static_cast<std::size_t>(std::max(0, parameter.value_or(0))));
        } else if (word == "ansicpg" && parameter) {
            codePage_ = *parameter;
        } else if (word == "uc" && parameter) {
            group.unicodeSkip = std::max(0, *parameter);
        } else if (word == "u" && parameter) {
            // RTF writes units above 32767 as negative numbers: -10179 becomes 55357, which is
            // 0xD83D, the first half of a surrogate pair.
            int value = *parameter < 0 ? *parameter + 65536 : *parameter;
            if (!group.skipped) unicodeUnit(static_cast<char16_t>(value));
            pendingSkip_ = group.unicodeSkip;
        } else if (isSkippedDestination(word)) {
            // Holds for the rest of this group and for the groups nested in it, until its closing
            // brace restores the outer state.
            group.skipped = true;
        } else if (!group.skipped) {
            if (word == "par" || word == "line" || word == "row") append("\n");
            else if (word == "tab" || word == "cell") append("\t");
            else if (word == "emdash") append("\u2014");
            else if (word == "endash") append("\u2013");
            else if (word == "lquote") append("\u2018");
            else if (word == "rquote") append("\u2019");
            else if (word == "ldblquote") append("\u201C");
            else if (word == "rdblquote") append("\u201D");
            else if (word == "bullet") append("\u2022");
        }
    }

    void hexByte(const GroupState& group) {
        if (at_ + 2 > rtf_.size()) return;
        unsigned value = 0;
        if (std::from_chars(rtf_.data() + at_, rtf_.data() + at_ + 2, value, 16).ec != std::errc()) return;
        at_ += 2;
        // An escaped byte counts as one fallback character. The check comes after at_ has passed
        // the digits, or they would turn up as text.
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        // Collected rather than decoded singly, because in some code pages, such as 932, one
        // character takes two bytes.
        if (!group.skipped) bytes_ += static_cast<char>(value);
    }

    // \u gives UTF-16 units; a surrogate pair arrives as two of them.
    void unicodeUnit(char16_t unit) {
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
            return;
        }
        char32_t scalar = unit;
        if (unit >= 0xDC00 && unit < 0xE000) {
            // A second half without a first one has no character to form and is dropped.
            if (!highSurrogate_) return;
            // For 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            scalar = 0x10000 + ((static_cast<char32_t>(*highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
        }
        // Also forgets a first half that was followed by an ordinary character, so it cannot pair
        // with a later unit.
        highSurrogate_.reset();
        append(UnicodeText::utf8(std::u32string(1, scalar)));
    }

    // Bytes of \' escapes are in the document's code page (Windows-1252 unless it names another).
    void flushBytes() {
        if (bytes_.empty()) return;
        const std::string name = "windows-" + std::to_string(codePage_);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name.c_str(), &status), ucnv_close);
        if (U_FAILURE(status)) {
            // ICU calls do nothing while the status holds an error, so it must be reset before the
            // fallback converter is opened.
            status = U_ZERO_ERROR;
            converter.reset(ucnv_open("windows-1252", &status));
        }
        std::string utf8(bytes_.size() * 4 + 4, '\0');
        const int32_t length = ucnv_toAlgorithmic(UCNV_UTF8, converter.get(), utf8.data(),
                                                  static_cast<int32_t>(utf8.size()), bytes_.data(),
                                                  static_cast<int32_t>(bytes_.size()), &status);
        // Cleared whatever the outcome: a run that cannot be converted is left out instead of
        // being tried again at the next flush.
        bytes_.clear();
        if (U_SUCCESS(status)) text_.append(utf8.data(), static_cast<std::size_t>(length));
    }

    std::string_view rtf_;
    std::size_t at_ = 0;
    std::string text_;
    std::string bytes_;
    int codePage_ = 1252;
    int pendingSkip_ = 0;
    std::optional<char16_t> highSurrogate_;
};

} // namespace

// Nothing means the input does not begin as RTF; a document without body text gives an empty
// string instead.
std::optional<std::string> rtfToText(std::string_view rtf) {
    if (!rtf.starts_with("{\\rtf")) return std::nullopt;
    return Reader(rtf).read();
}

} // namespace tarvish::DictionaryImport
