/*
 * Covers two helpers: symmetricBlocks, which cuts a length into mirrored blocks, and SafeTensors,
 * which reads tensors from a file. The reader is fed files built here byte by byte: an eight-byte
 * header length, a JSON header and then raw data, with offsets counted from the start of that
 * data. One test reads a valid file back, and the other breaks one property at a time and expects
 * the constructor to throw.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/SafeTensors.h"
#include "TarvishCore/Isolation/SymmetricBlocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace tarvish {
namespace {

using Lengths = std::vector<std::int64_t>;

// Blocks hold at most 128 and read the same from both ends. Uneven remainders go to the middle or
// to both outer blocks: 301 is 100 + 101 + 100 and 257 is 86 + 85 + 86. An odd total cannot be
// halved evenly, so 129 becomes three blocks of 43 although two would hold it. Zero still yields
// one block.
TEST(SymmetricBlocks, MirrorsBlockLengthsAroundTheMiddle) {
    const std::vector<std::pair<std::int64_t, Lengths>> cases = {
        {300, {100, 100, 100}}, {301, {100, 101, 100}}, {257, {86, 85, 86}},
        {256, {128, 128}},      {129, {43, 43, 43}},    {128, {128}},
        {3, {3}},               {0, {0}},
    };
    for (const auto& [total, lengths] : cases) EXPECT_EQ(symmetricBlocks(total, 128), lengths) << total;
}

// Writes a safetensors file: the header padded to 8 bytes, then the data.
void writeFile(const std::filesystem::path& file, const nlohmann::json& header, const std::string& data) {
    std::string text = header.dump();
    // The outer modulo keeps an already aligned header unpadded: 13 characters get 3 spaces, 16
    // get none instead of 8.
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(file, std::ios::binary);
    // The length is written lowest byte first and includes the padding, since the data begins
    // right after it.
    for (int i = 0; i < 8; ++i) out.put(static_cast<char>(text.size() >> (8 * i) & 0xff));
    out << text << data;
}

std::string bytesOf(const void* values, std::size_t size) { return {static_cast<const char*>(values), size}; }

TEST(SafeTensors, ReadsFloatAndIntegerTensorsInPlace) {
    testing::TemporaryFolder folder;
    const float w[6] = {1, 2, 3, 4, 5, 6};
    const std::int32_t bands[3] = {100, 100, 57};
    writeFile(folder / "w.safetensors",
              {{"__metadata__", {{"format", "pt"}}},
               {"w", {{"dtype", "F32"}, {"shape", {2, 3}}, {"data_offsets", {0, 24}}}},
               {"band_width", {{"dtype", "I32"}, {"shape", {3}}, {"data_offsets", {24, 36}}}}},
              bytesOf(w, 24) + bytesOf(bands, 12));
    const SafeTensors file(folder / "w.safetensors");
    EXPECT_EQ(file.at("w").shape, (Lengths{2, 3}));
    // begin and end come from two separate calls, so both must view the same memory for the range
    // to be valid.
    EXPECT_EQ(std::vector<float>(file.at("w").floats().begin(), file.at("w").floats().end()),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(file.at("band_width").integers(), (Lengths{100, 100, 57}));
    // The stored type is enforced: I32 data is not reinterpreted as floats, although both take
    // four bytes.
    EXPECT_THROW(file.at("band_width").floats(), std::runtime_error);
    EXPECT_THROW(file.at("missing"), std::runtime_error);
    EXPECT_FALSE(file.contains("__metadata__"));
}

TEST(SafeTensors, RefusesFilesWhoseTensorsDoNotFit) {
    testing::TemporaryFolder folder;
    // All refused entries are checked against these 16 bytes, the room for four F32 values.
    const std::string data(16, '\0');
    const auto refuses = [&](const nlohmann::json& entry) {
        writeFile(folder / "w.safetensors", {{"t", entry}}, data);
        EXPECT_THROW(SafeTensors(folder / "w.safetensors"), std::runtime_error) << entry.dump();
    };
    refuses({{"dtype", "F32"}, {"shape", {5}}, {"data_offsets", {0, 20}}}); // past the end
    refuses({{"dtype", "F32"}, {"shape", {3}}, {"data_offsets", {0, 16}}}); // wrong size for the shape
    // Eight two-byte values fill the 16 bytes exactly, so only the type itself can be the reason
    // for refusal.
    refuses({{"dtype", "F16"}, {"shape", {8}}, {"data_offsets", {0, 16}}});
    // Shape and type would fit, but the entry doesn't say where its data lies.
    refuses({{"dtype", "F32"}, {"shape", {4}}});
    // Three bytes can't even hold the eight-byte header length.
    std::ofstream(folder / "short.safetensors") << "abc";
    EXPECT_THROW(SafeTensors(folder / "short.safetensors"), std::runtime_error);
    // The header claims 255 bytes but only the two braces follow. The explicit size of 10 is
    // needed because the literal contains zero bytes, which would otherwise end the string early.
    std::ofstream(folder / "long.safetensors", std::ios::binary) << std::string("\xff\x00\x00\x00\x00\x00\x00\x00{}", 10);
    EXPECT_THROW(SafeTensors(folder / "long.safetensors"), std::runtime_error);
    EXPECT_THROW(SafeTensors(folder / "absent.safetensors"), std::runtime_error);
}

} // namespace
} // namespace tarvish
