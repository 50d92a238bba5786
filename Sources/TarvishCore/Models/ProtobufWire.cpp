/*
 * Reads and writes protobuf wire encoding directly over byte strings, without a schema or a
 * message object. The reading half rests on readVarint, which moves a position forward and refuses
 * to pass the end of the enclosing range, so a nested message cannot read into its neighbour. The
 * writing half appends to a caller's string, building keys and lengths from appendVarint.
 */
#include "TarvishCore/Models/ProtobufWire.h"

namespace tarvish::ProtobufWire {

namespace {

// Each byte carries 7 bits, so 64 bits need at most ten bytes.
constexpr int maxVarintBytes = 10;

// Reads the varint at `position`, which must end before `end`; moves `position` past it.
std::uint64_t readVarint(std::string_view bytes, std::size_t& position, std::size_t end) {
    std::uint64_t value = 0;
    for (int index = 0; index < maxVarintBytes; ++index) {
        if (position >= end) throw Malformed{};
        const auto byte = static_cast<std::uint8_t>(bytes[position++]);
        // The lowest group comes first: bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) return value;
    }
    throw Malformed{};
}

} // namespace

void fields(std::string_view bytes, Range range, const std::function<void(const Field&)>& visit) {
    if (range.end > bytes.size() || range.begin > range.end) throw Malformed{};
    std::size_t position = range.begin;
    while (position < range.end) {
        Field field;
        field.whole.begin = position;
        const std::uint64_t key = readVarint(bytes, position, range.end);
        // A key below 8 would mean field number 0, which protobuf does not allow.
        if (key < 8) throw Malformed{};
        field.number = key >> 3;
        field.wire = static_cast<int>(key & 7);
        field.value.begin = position;
        switch (field.wire) {
        case 0: readVarint(bytes, position, range.end); break;
        case 1:
        case 5: {
            const std::size_t width = field.wire == 1 ? 8 : 4;
            if (range.end - position < width) throw Malformed{};
            position += width;
            break;
        }
        case 2: {
            const std::uint64_t length = readVarint(bytes, position, range.end);
            // The length can be any 64-bit number. Comparing it with the bytes left, instead of
            // adding it to the position, keeps a huge one from wrapping round and passing.
            if (length > range.end - position) throw Malformed{};
            field.value.begin = position;
            position += static_cast<std::size_t>(length);
            break;
        }
        // Wire types 3 and 4, the old groups, are refused here along with the undefined 6 and 7.
        default: throw Malformed{};
        }
        field.value.end = position;
        field.whole.end = position;
        // A field is handed over once its own bounds are checked, so the visitor may already have
        // seen earlier fields when a later one throws.
        visit(field);
    }
}

std::uint64_t varintValue(std::string_view bytes, Range value) {
    std::size_t position = value.begin;
    return readVarint(bytes, position, value.end);
}

void packedVarints(std::string_view bytes, Range payload, const std::function<void(std::uint64_t)>& visit) {
    std::size_t position = payload.begin;
    while (position < payload.end) visit(readVarint(bytes, position, payload.end));
}

// Writes the shortest form: 300 becomes AC 02, and 0 still takes one byte.
void appendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void append(std::string& out, std::uint64_t number, std::string_view payload) {
    // The shift binds before the or: field 7 gives 7 << 3 | 2 = 58.
    appendVarint(out, number << 3 | lengthDelimited);
    appendVarint(out, payload.size());
    out.append(payload);
}

void appendVarintField(std::string& out, std::uint64_t number, std::uint64_t value) {
    appendVarint(out, number << 3 | varint);
    appendVarint(out, value);
}

} // namespace tarvish::ProtobufWire
