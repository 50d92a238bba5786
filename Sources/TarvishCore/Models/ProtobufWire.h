#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The protocol-buffers wire format, as far as the ONNX model code reads and writes it: fields are
// walked in place over the file's bytes, so that only the messages that matter are decoded and every
// other byte can be copied as a range.
namespace tarvish::ProtobufWire {

// A range of absolute positions in the bytes being walked.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

// One field: its number, its wire type (0 to 5), the range from its key through the end of its value,
// and the range of its value (the varint's bytes, the fixed bytes, or a length-delimited payload).
struct Field {
    std::uint64_t number = 0;
    int wire = 0;
    Range whole;
    Range value;
};

inline constexpr int varint = 0;
inline constexpr int lengthDelimited = 2;

// Thrown for bytes that are not a well-formed encoding where they must be read.
struct Malformed {};

// Hands every field of `range` of `bytes` to `visit`, in order; an exception of `visit` stops the
// walk. Throws Malformed at the first field that is not well formed.
void fields(std::string_view bytes, Range range, const std::function<void(const Field&)>& visit);

// The value of a varint field (its value range). Throws Malformed.
std::uint64_t varintValue(std::string_view bytes, Range value);

// The varints of a packed repeated field's payload, in order. Throws Malformed.
void packedVarints(std::string_view bytes, Range payload, const std::function<void(std::uint64_t)>& visit);

inline std::string_view slice(std::string_view bytes, Range range) { return bytes.substr(range.begin, range.size()); }

void appendVarint(std::string& out, std::uint64_t value);
// A length-delimited field: its key, the payload's length in its shortest form, the payload.
void append(std::string& out, std::uint64_t number, std::string_view payload);
void appendVarintField(std::string& out, std::uint64_t number, std::uint64_t value);

} // namespace tarvish::ProtobufWire
