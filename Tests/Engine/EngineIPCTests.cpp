/*
 * Checks the frame format and the message encodings that travel between the application and its
 * engine helper, with no helper process. The frame tests push bytes into a pipe and read them back
 * within the same process, where a frame is a four-byte length followed by that many payload
 * bytes. Hand-built bytes go in beside the output of `writeFrame`, so that cut, oversized and
 * slowly arriving frames can be produced too. The message tests turn values into JSON or raw
 * samples and back, including input that must decode to nothing.
 */
#include "TarvishCore/Engine/EngineIPC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tarvish {
namespace {

using namespace EngineIPC;
using nlohmann::json;

// Both ends of a pipe, closed at destruction.
struct Pipe {
    // The members hide the system calls of the same names, which is why the methods spell out
    // `::write`. A `write` of -1 means that end is closed.
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeWrite();
        ::close(read);
    }
    // Adds no length field, and loops because a write may take only part of the bytes. It blocks
    // while the pipe is full.
    void put(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(write, bytes.data(), bytes.size());
            if (n <= 0) throw std::runtime_error("write");
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        // Keeps the destructor from closing the number again, when it may already belong to
        // another descriptor.
        write = -1;
    }
};

// Each cast keeps the low eight bits, lowest byte first: 26 becomes 1a 00 00 00.
std::string lengthField(std::uint32_t length) {
    return {static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
            static_cast<char>(length >> 24)};
}

TEST(EngineFrames, WrittenFramesAreReadBackWhole) {
    Pipe pipe;
    writeFrame(R"({"op":"status"})", pipe.write);
    writeFrame("", pipe.write);
    writeFrame(std::string("\0\1\2", 3), pipe.write);
    EXPECT_EQ(readFrame(pipe.read), R"({"op":"status"})");
    EXPECT_EQ(readFrame(pipe.read), "");
    EXPECT_EQ(readFrame(pipe.read), std::string("\0\1\2", 3));
    // With the write end open, the next read would wait for more bytes instead of seeing the end
    // of the stream.
    pipe.closeWrite();
    EXPECT_EQ(readFrame(pipe.read), std::nullopt);
}

TEST(EngineFrames, TheLengthFieldIsLittleEndian) {
    Pipe pipe;
    writeFrame("abc", pipe.write);
    // Reads the raw 4 + 3 bytes, since a byte order wrong in both writer and reader would pass a
    // round trip.
    EXPECT_EQ(readExactly(7, pipe.read), std::string("\x03\x00\x00\x00", 4) + "abc");
}

TEST(EngineFrames, AFrameOfExactly64MiBIsReadWhole) {
    Pipe pipe;
    const std::string payload(maxPayload, 'a');
    // The payload exceeds what the pipe buffers, so writing it on the reading thread would block
    // forever.
    std::thread writer([&] { writeFrame(payload, pipe.write); });
    const auto read = readFrame(pipe.read);
    // Joined before the assertion, which returns on failure: destroying a joinable thread ends the
    // program.
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), payload.size());
    EXPECT_EQ(*read, payload);
}

TEST(EngineFrames, ALargerLengthFailsBeforeAnyPayloadByteIsConsumed) {
    Pipe pipe;
    pipe.put(lengthField(maxPayload + 1) + "payload");
    try {
        readFrame(pipe.read);
        FAIL() << "a frame above 64 MiB was accepted";
    } catch (const IPCError& error) {
        EXPECT_EQ(error.kind(), IPCError::Kind::frameTooLarge);
    }
    // All seven bytes are still in the pipe, so the refusal consumed only the length field.
    EXPECT_EQ(readExactly(7, pipe.read), "payload");
}

TEST(EngineFrames, EndOfStreamInsideAFrameGivesNoFrame) {
    // One cut falls inside the length field (2 of 4 bytes), the other inside the payload (5 of
    // 10).
    for (const std::string& partial : {std::string("\x05\x00", 2), lengthField(10) + "short"}) {
        Pipe pipe;
        pipe.put(partial);
        pipe.closeWrite();
        EXPECT_EQ(readFrame(pipe.read), std::nullopt);
    }
}

TEST(EngineFrames, ManySmallPiecesAreReassembled) {
    Pipe pipe;
    const std::string frame = lengthField(26) + "abcdefghijklmnopqrstuvwxyz";
    std::thread writer([&] {
        for (char byte : frame) {
            pipe.put(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(readFrame(pipe.read), "abcdefghijklmnopqrstuvwxyz");
    writer.join();
}

TEST(EngineFrames, ReadErrorsAreThrown) {
    EXPECT_THROW(readFrame(-1), std::system_error);
    EXPECT_THROW(writeFrame("x", -1), std::system_error);
}

TEST(EngineMessages, ControlObjects) {
    // The qualified name is the function that serializes; plain `json` is the library's type,
    // which sorts its keys and so makes the text predictable.
    EXPECT_EQ(EngineIPC::json(json{{"op", "load"}, {"whisper", true}}), R"({"op":"load","whisper":true})");
    EXPECT_EQ(EngineIPC::json(json{{"text", std::string("\xff\xfe")}}), "{}"); // not UTF-8
    EXPECT_EQ(object(R"({"op":"quit"})"), (json{{"op", "quit"}}));
    for (const char* bytes : {"", "[1,2]", "\"op\"", "{\"op\":", "\x01\x02"}) EXPECT_EQ(object(bytes), json::object()) << bytes;
}

TEST(EngineMessages, AudioIsRawLittleEndianFloats) {
    const std::vector<float> samples{0.5f, -1.0f, 0.25f};
    const std::string_view bytes = sampleBytes(samples);
    EXPECT_EQ(bytes, std::string_view("\x00\x00\x00\x3f\x00\x00\x80\xbf\x00\x00\x80\x3e", 12));
    EXPECT_TRUE(sampleBytes({}).empty());
    Pipe pipe;
    // At four bytes a sample, these sizes give 3, 2, 0 and 0 samples; the 10-byte frame leaves two
    // bytes over.
    for (const std::size_t size : {12u, 10u, 3u, 0u}) writeFrame(bytes.substr(0, size), pipe.write);
    writeFrame("next", pipe.write);
    std::vector<float> received{9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    const std::vector<std::vector<float>> expected{samples, {0.5f, -1.0f}, {}, {}}; // trailing bytes are dropped
    for (const auto& frame : expected) {
        ASSERT_TRUE(readSamples(received, pipe.read));
        EXPECT_EQ(received, frame);
    }
    // Dropped bytes must still be taken from the pipe, or this frame would be read from the wrong
    // position.
    EXPECT_EQ(readFrame(pipe.read), "next");
    pipe.put(lengthField(8) + "abcd");
    pipe.closeWrite();
    EXPECT_FALSE(readSamples(received, pipe.read));
}

TEST(EngineMessages, AudioIsReceivedIntoTheMemoryOfTheLastFrame) {
    Pipe pipe;
    const std::vector<float> longer(1000, 0.5f), shorter(10, -0.25f);
    // The longest frame goes first, so its memory can hold the later ones. All three total about 8
    // kB, which the pipe buffers without a reader.
    for (const auto* frame : {&longer, &shorter, &longer}) writeFrame(sampleBytes(*frame), pipe.write);
    std::vector<float> received;
    ASSERT_TRUE(readSamples(received, pipe.read));
    const float* memory = received.data();
    for (const auto* frame : {&shorter, &longer}) {
        ASSERT_TRUE(readSamples(received, pipe.read));
        EXPECT_EQ(received, *frame);
        EXPECT_EQ(received.data(), memory);
    }
}

TEST(EngineMessages, TranscriptObjects) {
    const Transcript withLanguage{"你好", "zh", "sensevoice", 0.25};
    EXPECT_EQ(encode(std::optional<Transcript>(withLanguage)), (json{{"text", "你好"}, {"lang", "zh"}, {"engine", "sensevoice"}, {"sec", 0.25}}));
    EXPECT_EQ(decode(encode(std::optional<Transcript>(withLanguage))), withLanguage);
    const Transcript withoutLanguage{"hi", std::nullopt, "whisper", 1.5};
    EXPECT_EQ(encode(std::optional<Transcript>(withoutLanguage))["lang"], "");
    EXPECT_EQ(decode(encode(std::optional<Transcript>(withoutLanguage))), withoutLanguage);
    EXPECT_EQ(encode(std::optional<Transcript>()), nullptr);

    EXPECT_EQ(decode(json{{"text", "t"}}), (Transcript{"t", std::nullopt, "?", 0}));
    // A field of the wrong type counts as missing, but a whole number is accepted for the seconds.
    EXPECT_EQ(decode(json{{"text", "t"}, {"lang", 5}, {"engine", false}, {"sec", 2}}), (Transcript{"t", std::nullopt, "?", 2}));
    for (const json& value : {json(nullptr), json{{"lang", "en"}}, json{{"text", 1}}, json::array({"text"})})
        EXPECT_EQ(decode(value), std::nullopt) << value;
}

TEST(EngineMessages, IsolationDecisionObjects) {
    using VoiceIsolation::Decision;
    const Decision decision{Decision::Stage::extracted, 0.31f, 2.5f, 7.0};
    const json encoded = encode(std::optional<Decision>(decision));
    // Widened to double, 0.31f is about 0.3100000024, so this equality needs the encoder to write
    // the short decimal.
    EXPECT_EQ(encoded, json::parse(R"({"stage":"extracted","minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0})"));
    EXPECT_EQ(decodeIsolation(object(EngineIPC::json(encoded))), decision);
    EXPECT_EQ(encode(std::optional<Decision>()), nullptr);
    // JSON has no NaN, so the whole decision becomes null.
    EXPECT_EQ(encode(std::optional<Decision>(Decision{Decision::Stage::precheck, NAN, 0, 1})), nullptr);
    EXPECT_EQ(decodeIsolation(nullptr), std::nullopt);
    EXPECT_EQ(decodeIsolation(json::parse(R"({"stage":"extracted","minSimilarity":0.31,"otherSeconds":2.5})")), std::nullopt);
}

TEST(EngineMessages, FootprintIsReportedInWholeMiB) {
    constexpr std::size_t size = 32u << 20;
    auto buffer = std::make_unique<char[]>(size);
    // Pages take up real memory once written, so the buffer is filled before measuring.
    std::memset(buffer.get(), 1, size);
    const std::int64_t footprint = footprintMB();
    EXPECT_GE(footprint, 32);
    EXPECT_LT(footprint, 1024);
    // Using the buffer after the measurement keeps its allocation from being optimized away.
    EXPECT_EQ(buffer[size - 1], 1);
}

} // namespace
} // namespace tarvish
