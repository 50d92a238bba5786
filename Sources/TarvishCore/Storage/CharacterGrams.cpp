#include "TarvishCore/Storage/CharacterGrams.h"

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace tarvish {

namespace {

using TokenCallback = int (*)(void* context, int flags, const char* token, int length, int start, int end);

// The bits a UTF-8 lead byte from 0xC0 on contributes, as LIKE takes them (0xFE and 0xFF give none).
constexpr std::uint8_t leadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

constexpr std::uint32_t replacement = 0xFFFD;

// One character of a text as LIKE reads it: its bytes and the value LIKE compares.
struct Character {
    int start;
    int end;
    std::uint32_t value;
};

Character characterAt(const char* text, int length, int start) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    int end = start + 1;
    std::uint32_t value = bytes[start];
    if (value < 0xC0) return {start, end, value};
    value = leadBits[value - 0xC0];
    // Unbounded and in 32 bits, as LIKE accumulates them.
    for (; end < length && (bytes[end] & 0xC0) == 0x80; ++end) value = (value << 6) + (bytes[end] & 0x3F);
    if (value < 0x80 || (value & 0xFFFFF800) == 0xD800 || (value & 0xFFFFFFFE) == 0xFFFE) value = replacement;
    return {start, end, value};
}

// The UTF-8 of a character's value; returns the bytes written (at most four). A value beyond Unicode
// equals no character of a valid search, so any token serves it.
int encode(std::uint32_t value, char* out) {
    if (value > 0x10FFFF) value = replacement;
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (value >> 18));
    out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (value & 0x3F));
    return 4;
}

std::uint32_t folded(std::uint32_t value) { return value >= 'A' && value <= 'Z' ? value - 'A' + 'a' : value; }

// The token of one character, or of a pair when `second` is given.
int emit(Character first, const Character* second, int flags, void* context, TokenCallback token) {
    char encoded[8];
    int size = encode(folded(first.value), encoded);
    if (second) size += encode(folded(second->value), encoded + size);
    return token(context, flags, encoded, size, first.start, second ? second->end : first.end);
}

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length, TokenCallback token) {
    if (length <= 0) return SQLITE_OK;
    Character current = characterAt(text, length, 0);
    if (flags & FTS5_TOKENIZE_QUERY) {
        if (current.end >= length) return emit(current, nullptr, 0, context, token);
        const Character next = characterAt(text, length, current.end);
        return emit(current, &next, 0, context, token);
    }
    while (true) {
        if (current.end >= length) return emit(current, nullptr, 0, context, token);
        const Character next = characterAt(text, length, current.end);
        // The pair and the character that starts it share a position.
        int status = emit(current, &next, 0, context, token);
        if (status == SQLITE_OK) status = emit(current, nullptr, FTS5_TOKEN_COLOCATED, context, token);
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

bool readAsWritten(std::string_view text) {
    const int length = static_cast<int>(text.size());
    for (int start = 0; start < length;) {
        const Character character = characterAt(text.data(), length, start);
        char encoded[4];
        if (std::string_view(encoded, encode(character.value, encoded)) != text.substr(start, character.end - start))
            return false;
        start = character.end;
    }
    return true;
}

bool registerCharacterGrams(sqlite3* db) {
    fts5_api* api = fullTextAPI(db);
    if (!api) return false;
    static fts5_tokenizer tokenizer{create, destroy, tokenize};
    return api->xCreateTokenizer(api, "character_grams", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

} // namespace tarvish
