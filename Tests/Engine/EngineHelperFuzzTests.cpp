// Random and mutated frames through the real helper process, a fixed number per run: the helper
// answers every request or ends with status 0, never by a signal, and every frame it writes is a
// well-formed control frame.

#include "Engine/HelperConnection.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace tarvish {
namespace {

using nlohmann::json;

class FrameFuzzer {
public:
    explicit FrameFuzzer(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        switch (pick(4)) {
        case 0: return randomBytes(pick(64));
        case 1: return mutated(EngineIPC::json(request()));
        default: return EngineIPC::json(request());
        }
    }

private:
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    json value() {
        switch (pick(8)) {
        case 0: return nullptr;
        case 1: return pick(2) == 1;
        case 2: return static_cast<std::int64_t>(random_()) - INT32_MAX;
        case 3: return std::uniform_real_distribution<double>(-1e308, 1e308)(random_);
        case 4: return json::array({1, "x"});
        case 5: return json{{"op", "status"}};
        case 6: return std::string(pick(3) == 0 ? "mic" : "");
        default: return randomBytes(pick(8)); // may be invalid UTF-8
        }
    }

    json request() {
        static const char* const ops[] = {"load", "status", "wait", "transcribe", "enroll", "learn",
                                          "isoStart", "isoFeed", "isoCancel", "Status", "", "loads"};
        static const char* const keys[] = {"whisper", "isolate", "grace", "timeout", "device", "name",
                                           "session", "progress", "id", "mem"};
        json object = json::object();
        object["op"] = pick(10) == 0 ? value() : json(ops[pick(std::size(ops))]);
        for (std::size_t count = pick(5); count > 0; --count) object[keys[pick(std::size(keys))]] = value();
        if (object.contains("timeout")) object["timeout"] = 0.01; // "wait" would otherwise be a real wait
        if (object.contains("grace")) object["grace"] = 0;
        return object;
    }

    std::string mutated(std::string bytes) {
        for (std::size_t count = 1 + pick(4); count > 0 && !bytes.empty(); --count) {
            switch (pick(3)) {
            case 0: bytes[pick(bytes.size())] = static_cast<char>(random_()); break;
            case 1: bytes.erase(pick(bytes.size()), 1); break;
            default: bytes.insert(pick(bytes.size()), 1, "{}[]\":,0\\"[pick(9)]);
            }
        }
        return bytes;
    }

    std::string randomBytes(std::size_t length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random_());
        return bytes;
    }

    std::mt19937 random_;
};

TEST(EngineHelperFuzz, RandomAndMutatedFramesNeverCrashTheHelper) {
    testing::HelperFolders folders;
    folders.installSenseVoice();
    folders.installIsolation();
    constexpr int rounds = 4;
    constexpr int framesPerRound = 1000;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& program : {testing::productEngine, testing::testIsolatorEngine}) {
            testing::HelperConnection helper(program, folders.data.path());
            FrameFuzzer fuzzer(static_cast<std::uint32_t>(1000 * round + (program == testing::productEngine ? 1 : 2)));
            std::vector<std::string> frames;
            for (int index = 0; index < framesPerRound; ++index) frames.push_back(fuzzer.next());
            // A status at the end proves that the helper was still serving (the first may be eaten as
            // the audio frame of a request that carries audio).
            frames.push_back(R"({"op":"status"})");
            frames.push_back(R"({"op":"status"})");
            std::thread writer([&] {
                try {
                    for (const auto& frame : frames) helper.sendRaw(frame);
                } catch (const std::exception&) {
                    // The helper may end early only as the protocol says; the exit status shows it.
                }
                helper.process().closeInput();
            });
            std::vector<json> replies;
            while (auto frame = helper.read()) {
                ASSERT_TRUE(frame->is_object());
                ASSERT_TRUE((*frame)["mem"].is_number_integer()) << frame->dump();
                replies.push_back(*frame);
            }
            writer.join();
            EXPECT_EQ(helper.finish().exitCode, 0) << "round " << round << " of " << program;
            ASSERT_FALSE(replies.empty());
            EXPECT_TRUE(replies.back().contains("sense")) << replies.back().dump();
        }
    }
}

} // namespace
} // namespace tarvish
