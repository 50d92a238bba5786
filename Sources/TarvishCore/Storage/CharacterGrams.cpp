#include "TarvishCore/Storage/CharacterGrams.h"

#include <sqlite3.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tarvish {

namespace {

using TokenCallback = int (*)(void* context, int flags, const char* token, int length, int start, int end);

// The byte ranges of a text's characters: a valid sequence, or the longest broken start of one. A
// character's first byte never continues another, so every character of a valid search starts a
// range wherever the search occurs.
struct Character {
    int start;
    int end;
};

Character characterAt(const char* text, int length, int start) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int end = start;
    UChar32 scalar;
    U8_NEXT(bytes, end, length, scalar);
    (void)scalar;
    return {start, end};
}

// The token of the bytes from `first` to `end`: one or two characters, so at most eight bytes.
int emit(const char* text, Character first, int end, int flags, void* context, TokenCallback token) {
    char folded[8];
    const int size = end - first.start;
    for (int i = 0; i < size; ++i) {
        const char c = text[first.start + i];
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return token(context, flags, folded, size, first.start, end);
}

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length, TokenCallback token) {
    if (length <= 0) return SQLITE_OK;
    Character current = characterAt(text, length, 0);
    if (flags & FTS5_TOKENIZE_QUERY) {
        const int end = current.end < length ? characterAt(text, length, current.end).end : current.end;
        return emit(text, current, end, 0, context, token);
    }
    while (true) {
        if (current.end >= length) return emit(text, current, current.end, 0, context, token);
        const Character next = characterAt(text, length, current.end);
        // The pair and the character that starts it share a position.
        int status = emit(text, current, next.end, 0, context, token);
        if (status == SQLITE_OK) status = emit(text, current, current.end, FTS5_TOKEN_COLOCATED, context, token);
        if (status != SQLITE_OK) return status;
        current = next;
    }
}

// The tokenizer keeps no state: its handle only has to be distinct from null.
int create(void*, const char**, int, Fts5Tokenizer** tokenizer) {
    static int instance;
    *tokenizer = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

fts5_api* fullTextAPI(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

bool registerCharacterGrams(sqlite3* db) {
    fts5_api* api = fullTextAPI(db);
    if (!api) return false;
    static fts5_tokenizer tokenizer{create, destroy, tokenize};
    return api->xCreateTokenizer(api, "character_grams", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

} // namespace tarvish
