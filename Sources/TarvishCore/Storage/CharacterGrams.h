#pragma once

struct sqlite3;

namespace tarvish {

// The full-text tokenizer "character_grams" for searches of one or two characters, which trigrams
// cannot serve. A text gives every character and every pair of neighbouring characters as a token
// (ASCII letters folded as LIKE folds them, each byte of broken UTF-8 on its own), so an entry holds
// the token of a one- or two-character search exactly when LIKE finds the search in it. A search
// gives one token: its character, or its first pair.
//
// Registered on one connection; a table that uses it cannot be read or written without it.
bool registerCharacterGrams(sqlite3* db);

} // namespace tarvish
