// The helper process's loop, its answers to malformed input, and its model and transcribe requests,
// through a real corvane-engine started with pipes.

#include "Engine/HelperConnection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace tarvish {
namespace {

using nlohmann::json;
using testing::HelperConnection;

// Gives each test its own data folder and a helper process on demand. Members are destroyed in
// reverse order, so the helper goes before the folder it was started on; keep folders declared
// first.
class EngineHelper : public ::testing::Test {
protected:
    HelperConnection& start(const std::filesystem::path& program = testing::productEngine) {
        // A second call replaces the running helper, and references from earlier calls dangle. The
        // new helper is constructed before the old one is destroyed.
        helper = std::make_unique<HelperConnection>(program, folders.data.path());
        return *helper;
    }
    testing::HelperFolders folders;
    std::unique_ptr<HelperConnection> helper;
};

// The contains check must come first: operator[] on a const object requires the key to exist. A
// frame that is no object yields false.
bool carriesMemory(const json& frame) { return frame.contains("mem") && frame["mem"].is_number_integer(); }

TEST_F(EngineHelper, EndsWithStatusZeroAndWritesNothingOnEndOfInputOrQuit) {
    // No request was sent, so empty output also shows that the helper writes no greeting on its
    // own.
    const auto ended = start().finish();
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(ended.output, "");

    start().send({{"op", "quit"}});
    // If quit did not stop the loop, this request would leave a reply in the output checked below.
    helper->send({{"op", "status"}}); // never read
    const auto quit = helper->finish();
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.output, "");
}

TEST_F(EngineHelper, AnswersRequestsWithoutAKnownOperationWithUnknownOp) {
    auto& connection = start();
    // Covers an operation of the wrong type, missing or in the wrong letter case, JSON that is no
    // object, and payloads that do not parse, including an empty one. All go through one
    // connection, so each reply also shows that the previous payload did not end the loop.
    for (const std::string payload : {R"({"op":5})", "{}", R"({"op":"Status"})", R"({"op":null})", "[1,2,3]",
                                      "\"status\"", "not json", "", R"({"op":"status")"}) {
        connection.sendRaw(payload);
        const auto reply = connection.read();
        ASSERT_TRUE(reply) << payload;
        EXPECT_EQ((*reply)["error"], "unknown op") << payload;
        EXPECT_TRUE(carriesMemory(*reply)) << payload;
        // Exactly two fields: error and mem.
        EXPECT_EQ(reply->size(), 2u) << payload;
    }
    // The audio frame after an unknown operation is read as the next request.
    connection.send({{"op", "transcribeAll"}});
    // The samples become a 400-byte payload that is no valid request, hence two error replies to
    // one request and its audio.
    connection.sendAudio(std::vector<float>(100, 0.5f));
    EXPECT_EQ((*connection.read())["error"], "unknown op");
    EXPECT_EQ((*connection.read())["error"], "unknown op");
    EXPECT_EQ(connection.exchange({{"op", "status"}})["sense"], false); // still serving
}

TEST_F(EngineHelper, EndsWithStatusZeroOnAFrameItCannotRead) {
    // Builds the four length bytes, lowest first; each cast keeps the low 8 bits. 400 (0x190)
    // becomes 0x90 0x01 0x00 0x00.
    const auto header = [](std::uint32_t length) {
        return std::string{static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16),
                           static_cast<char>(length >> 24)};
    };
    struct Case {
        const char* name;
        std::vector<std::string> frames; // written as they are
    };
    const auto frame = [&](const std::string& payload) { return header(static_cast<std::uint32_t>(payload.size())) + payload; };
    const std::string enroll = frame(R"({"op":"enroll"})");
    // The sizes sit just past their limits: 64 MiB is 67,108,864 bytes, or 16,777,216 samples of 4
    // bytes, so 67,108,865 is one byte over and 67,108,868 one sample over. In the last two cases
    // 8 bytes carry two samples, where one and four were announced. The short length is built with
    // an explicit size because it contains a zero byte.
    const Case cases[] = {
        {"a length above 64 MiB", {header(67'108'865)}},
        {"an audio frame above 16,777,216 samples", {frame(R"({"op":"transcribe"})"), header(67'108'868)}},
        {"the end inside the length", {std::string("\x05\x00", 2)}},
        {"the end inside the payload", {header(40) + R"({"op":"status")"}},
        {"the end instead of the audio frame", {enroll}},
        {"the end inside the audio frame", {enroll + header(400) + std::string(100, '\0')}},
        {"a recording announced beyond the recorder's limit",
         {frame(R"({"op":"transcribe","samples":115200001})") + header(4) + std::string(4, '\0')}},
        {"a frame past the samples announced", {frame(R"({"op":"transcribe","samples":1})") + header(8) + std::string(8, '\0')}},
        {"the end before the samples announced", {frame(R"({"op":"transcribe","samples":4})") + header(8) + std::string(8, '\0')}},
    };
    for (const Case& test : cases) {
        // Each case ends its process, so the next one needs a fresh helper.
        auto& connection = start();
        for (const auto& bytes : test.frames) connection.sendBytes(bytes);
        const auto result = connection.finish();
        EXPECT_EQ(result.exitCode, 0) << test.name;
        // Unlike an unknown operation, a broken frame gets no error reply, since the frame
        // boundaries after it can no longer be relied on.
        EXPECT_EQ(result.output, "") << test.name;
    }
}

TEST_F(EngineHelper, KeepsLibraryOutputAwayFromTheFramePipe) {
    auto& connection = start();
    // The reply shows that the helper is past its startup, so its descriptors are settled before
    // they are inspected.
    ASSERT_TRUE(carriesMemory(connection.exchange({{"op", "status"}})));
    const auto target = [](const std::string& link) {
        char buffer[PATH_MAX] = {};
        // readlink adds no terminator and returns -1 on failure, so the string is built from the
        // returned length, or left empty.
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    };
    const std::string fd = "/proc/" + std::to_string(connection.process().pid()) + "/fd/";
    // The helper inherits the test's standard error, so its descriptor 1 must lead to the same
    // place as descriptor 2 here.
    EXPECT_EQ(target(fd + "1"), target("/proc/self/fd/2")); // standard output is now standard error
    // Both ends of a pipe show the same pipe:[inode] link, so equal links mean that requests still
    // arrive on descriptor 0.
    EXPECT_EQ(target(fd + "0"), target("/proc/self/fd/" + std::to_string(connection.process().input())));
}

TEST_F(EngineHelper, WithoutModelsReportsNothingLoadedAndRefusesToTranscribe) {
    auto& connection = start();
    // ok acknowledges the request and does not mean that a model was loaded; status and wait tell
    // that.
    EXPECT_EQ(connection.exchange({{"op", "load"}}).value("ok", false), true);
    auto status = connection.exchange({{"op", "status"}});
    EXPECT_EQ(status["sense"], false);
    EXPECT_EQ(status["whisper"], false);
    // A wait that cannot succeed returns the flags as they stand, not an error.
    auto waited = connection.exchange({{"op", "wait"}, {"whisper", true}, {"timeout", 0.1}});
    EXPECT_EQ(waited["sense"], false);
    EXPECT_EQ(waited["whisper"], false);
    const auto reply = connection.exchange({{"op", "transcribe"}, {"progress", true}, {"isolate", true}, {"device", "mic"}},
                                           testing::recording("hello"));
    // The message says that the speech model failed to load.
    EXPECT_EQ(reply["error"], "语音模型加载失败");
    EXPECT_TRUE(carriesMemory(reply));
}

TEST_F(EngineHelper, TranscribesWithTheInstalledRecognizers) {
    folders.installSenseVoice();
    folders.installWhisper();
    auto& connection = start();
    // load is acknowledged separately from the models becoming ready, so the wait below has to
    // come before the status check.
    connection.send({{"op", "load"}, {"whisper", true}, {"isolate", false}});
    EXPECT_EQ((*connection.read())["ok"], true);
    const auto waited = connection.exchange({{"op", "wait"}, {"whisper", true}, {"timeout", 60}});
    EXPECT_EQ(waited["sense"], true);
    EXPECT_EQ(waited["whisper"], true);
    const auto status = connection.exchange({{"op", "status"}});
    EXPECT_EQ(status["sense"], true);
    EXPECT_EQ(status["whisper"], true);

    // The primary result comes back under a and the secondary under b; iso is null because no
    // isolation was requested.
    const auto both = connection.exchange({{"op", "transcribe"}, {"whisper", true}, {"grace", 5}}, testing::recording("hello"));
    const auto primary = EngineIPC::decode(both["a"]);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text, "hello");
    EXPECT_EQ(primary->engine, "sensevoice");
    const auto secondary = EngineIPC::decode(both["b"]);
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->text, "hello");
    EXPECT_TRUE(both["iso"].is_null());
    EXPECT_TRUE(carriesMemory(both));

    // Wrong types under known keys take the defaults: no secondary recognizer, no isolation.
    const auto defaults = connection.exchange(
        {{"op", "transcribe"}, {"whisper", "yes"}, {"grace", "soon"}, {"isolate", 1}, {"device", 7}, {"progress", "on"}},
        testing::recording("hello"));
    EXPECT_EQ(EngineIPC::decode(defaults["a"])->text, "hello");
    // "yes" is not a boolean, so whisper falls back to false and b stays null.
    EXPECT_TRUE(defaults["b"].is_null());

    // A recording announced by its samples, in two frames.
    const auto hello = testing::recording("hello");
    connection.send({{"op", "transcribe"}, {"samples", hello.size()}});
    connection.sendAudio(std::span(hello).first(hello.size() / 2));
    // subspan takes the rest, so an odd sample count still adds up to the number announced.
    connection.sendAudio(std::span(hello).subspan(hello.size() / 2));
    // Progress frames may come before the result and are skipped. The loop also stops when read
    // returns nothing, which the assertion then reports.
    auto reply = connection.read();
    while (reply && reply->contains("progress")) reply = connection.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(EngineIPC::decode((*reply)["a"])->text, "hello");

    // A recording without samples is answered with an empty text, not an error.
    const auto empty = connection.exchange({{"op", "transcribe"}}, std::vector<float>{});
    ASSERT_TRUE(EngineIPC::decode(empty["a"]));
    EXPECT_EQ(EngineIPC::decode(empty["a"])->text, "");
    EXPECT_EQ(connection.finish().exitCode, 0);
}

TEST_F(EngineHelper, ClampsGraceAndTimeoutInsteadOfTrustingThem) {
    folders.installSenseVoice();
    folders.installWhisper();
    auto& connection = start();
    // A negative, an absurdly large or a non-finite wait neither hangs the helper nor breaks the wait:
    // the secondary load is raced for no time at all, or for at most an hour.
    for (const json& grace : {json(-5), json(-1e300)}) {
        // Only a is checked: with no grace, whether the secondary recognizer is ready in time
        // depends on the race.
        const auto reply = connection.exchange({{"op", "transcribe"}, {"whisper", true}, {"grace", grace}},
                                               testing::recording("hello"));
        EXPECT_EQ(EngineIPC::decode(reply["a"])->text, "hello");
    }
    // The wait ends once the model is loaded, so huge timeouts cost no extra time here. INT64_MAX
    // covers a JSON integer, the other two floating-point numbers.
    for (const json& timeout : {json(1e300), json(1e30), json(INT64_MAX)}) {
        const auto waited = connection.exchange({{"op", "wait"}, {"whisper", true}, {"timeout", timeout}});
        EXPECT_EQ(waited["whisper"], true) << timeout;
    }
}

TEST_F(EngineHelper, ReadsTheNextRequestOnlyAfterReplying) {
    folders.installSenseVoice();
    auto& connection = start();
    // Both requests are in the pipe before the first is answered; the replies come in request order.
    connection.send({{"op", "transcribe"}});
    // Transcribing ten seconds of speech takes far longer than a status, so a status handled out
    // of turn would overtake it.
    connection.sendAudio(testing::recording("speech-10s"));
    connection.send({{"op", "status"}});
    const auto first = connection.read();
    const auto second = connection.read();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->contains("a"));
    // No load was requested, so sense is true because the transcription before it brought the
    // model in.
    EXPECT_EQ((*second)["sense"], true);
}

TEST_F(EngineHelper, LetsTheBufferOfALongRecordingGoOnceItIsAnswered) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#endif
    auto& connection = start();
    const std::vector<float> sixMinutes(6 * 60 * testing::sampleRate, 0.25f); // 23 MB
    // No session "none" was started, so the samples are read but not kept by a session. The mem in
    // this reply still includes their buffer.
    const auto fed = connection.exchange({{"op", "isoFeed"}, {"id", "none"}}, sixMinutes);
    ASSERT_TRUE(carriesMemory(fed));
    const auto after = connection.exchange({{"op", "status"}});
    // The buffer takes about 23 MB, so a drop of at least 20 shows that it was given back and
    // leaves a little room for other allocations.
    EXPECT_LE(after["mem"].get<std::int64_t>(), fed["mem"].get<std::int64_t>() - 20);
}

} // namespace
} // namespace tarvish
