#pragma once

#include <string_view>

struct sqlite3;

namespace tarvish {

// The full-text tokenizer "character_grams" for searches of one or two characters, which trigrams
// cannot serve. A text gives every character and every pair of neighbouring characters as a token
// (ASCII letters folded as LIKE folds them), so an entry holds the token of a one- or two-character
// search exactly when LIKE finds the search in it. Characters are read as LIKE reads them, broken UTF-8
// included: a lead byte takes every continuation byte after it, a stray continuation byte is the code
// point of its value, and what decodes to no character is U+FFFD. A search gives one token: its
// character, or its first pair.
//
// Registered on one connection; a table that uses it cannot be read or written without it, so the store
// writes that table itself and no trigger of the history file refers to it.
bool registerCharacterGrams(sqlite3* db);

// Whether LIKE reads every character of `text` as the UTF-8 it is written in: valid UTF-8 without
// U+FFFE and U+FFFF, which LIKE reads as U+FFFD. Only such texts had the same tokens before characters
// were read as LIKE reads them.
bool readAsWritten(std::string_view text);

} // namespace tarvish
