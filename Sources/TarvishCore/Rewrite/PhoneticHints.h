#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Finds words of a transcript that may be a dictionary term misheard by the recognizer, by comparing
// consonant skeletons of Latin-letter words. Ordinary English words are never taken for mishearings.
namespace tarvish::PhoneticHints {

struct Hint {
    std::string heard;  // the word exactly as it occurs in the transcript
    std::string term;   // the dictionary term as the user writes it
    bool operator==(const Hint&) const = default;
};

// The English words the matcher knows besides its few built-in ones.
class WordList {
public:
    // One word a line. Every word counts as English; those beginning with a lower-case letter (not
    // names) also count as common words for the typo test.
    explicit WordList(std::string_view lines = {});
    // A word-list file; empty when it cannot be read as UTF-8.
    static WordList load(const std::filesystem::path& path);
    // The system's word list, read once on first use.
    static const WordList& system();

    bool isEnglishWord(std::string_view lowercasedWord) const { return english_.contains(std::string(lowercasedWord)); }
    bool isCommonWord(std::string_view word) const { return common_.contains(std::string(word)); }

private:
    std::unordered_set<std::string> english_;
    std::unordered_set<std::string> common_;
};

inline constexpr const char* systemWordListPath = "/usr/share/dict/words";

// Pairs of a transcript word and the dictionary term it may stand for, in the order the words occur,
// at most one per distinct word (compared exactly).
std::vector<Hint> match(std::string_view transcript, const std::vector<std::string>& dictionary,
                        const WordList& words = WordList::system());

// An English word, directly or as a regular inflection ("-s", "-ies", "-ed", "-ing", ...).
bool isEnglish(std::string_view word, const WordList& words = WordList::system());
// A word of 6 or more letters that is a common word with one letter added.
bool isTypoOfEnglish(std::string_view word, const WordList& words = WordList::system());
// The consonants of a word as they sound: "Philippe" -> "flp", "Kubernetes" -> "kprnts".
std::string skeleton(std::string_view word);
// Whether the scalar just before or just after the byte range [begin, end) is kana or a CJK ideograph.
bool touchesCJK(std::string_view transcript, std::size_t begin, std::size_t end);

} // namespace tarvish::PhoneticHints
