// A stand-in for corvane-engine that speaks the engine protocol as a script says, for tests of the
// engine client: it can crash in the middle of a request, hang, write an oversized frame, ignore
// "quit", or answer with any reply. The script is the JSON file named by CORVANE_TEST_HELPER_SCRIPT:
//   {"instances": [behaviour of the first helper started, of the second, ...]} (the last repeats)
// A behaviour holds (all optional):
//   "replies": {op: reply object}   in place of the default reply of that op
//   "raw": {op: payload text}       a payload that is not JSON
//   "progress": [frame, ...]        sent before the reply of "transcribe"
//   "mem": 1                        the "mem" of every frame (left out when null)
//   "crashOn": op                   killed by SIGKILL right after that op's control frame
//   "hangOn": op                    never answers that op
//   "oversizedOn": op               answers that op with a length field of 67,108,865
//   "slowAudio": seconds            waits before reading an audio frame
//   "stubborn": true                ignores "quit" and the end of input until it is terminated
// Every request it reads is appended to "requests.log" beside the script: "<instance> <op> <samples>".

#include "TarvishCore/Engine/EngineIPC.h"
#include "TarvishCore/Support/Files.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace EngineIPC = tarvish::EngineIPC;

int claimInstance(const fs::path& folder) {
    for (int instance = 1;; ++instance) {
        const int fd = ::open((folder / ("instance-" + std::to_string(instance))).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            return instance;
        }
    }
}

[[noreturn]] void idleForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

json defaultReply(const std::string& op) {
    if (op == "status" || op == "wait") return {{"sense", true}, {"whisper", false}};
    if (op == "transcribe") return {{"a", {{"text", "scripted"}, {"lang", "en"}, {"engine", "sensevoice"}, {"sec", 0.5}}},
                                    {"b", nullptr}, {"iso", nullptr}};
    if (op == "enroll") return {{"ok", true}, {"seconds", 12.5}};
    if (op == "learn") return {{"verdict", "added"}, {"have", 1}, {"need", 5}, {"made", false}};
    return {{"ok", true}};
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path script = std::getenv("CORVANE_TEST_HELPER_SCRIPT");
    const fs::path folder = script.parent_path();
    const int instance = claimInstance(folder);
    const json instances = json::parse(tarvish::Files::read(script).value())["instances"];
    const json behaviour = instances.at(std::min<std::size_t>(instance, instances.size()) - 1);
    const int log = ::open((folder / "requests.log").c_str(), O_CREAT | O_APPEND | O_WRONLY, 0600);
    const auto record = [&](const std::string& op, std::size_t samples) {
        tarvish::Files::writeAll(log, std::to_string(instance) + " " + op + " " + std::to_string(samples) + "\n", "log");
    };
    const auto is = [&](const char* key, const std::string& op) { return behaviour.value(key, "") == op; };
    const auto write = [&](json frame) {
        if (!behaviour.value("mem", json(1)).is_null()) frame["mem"] = behaviour.value("mem", json(1));
        EngineIPC::writeFrame(EngineIPC::json(frame), STDOUT_FILENO);
    };
    const std::set<std::string> withAudio{"transcribe", "enroll", "learn", "isoFeed"};
    const bool stubborn = behaviour.value("stubborn", false);

    for (;;) {
        const auto frame = EngineIPC::readFrame(STDIN_FILENO);
        if (!frame) {
            if (stubborn) idleForever();
            return 0;
        }
        const json request = EngineIPC::object(*frame);
        const std::string op = request.value("op", "");
        if (is("crashOn", op)) ::raise(SIGKILL);
        std::size_t samples = 0;
        if (withAudio.count(op)) {
            std::this_thread::sleep_for(std::chrono::duration<double>(behaviour.value("slowAudio", 0.0)));
            const auto audio = EngineIPC::readFrame(STDIN_FILENO);
            if (!audio) return 0;
            samples = audio->size() / 4;
        }
        record(op, samples);
        if (op == "quit") {
            if (stubborn) continue;
            return 0;
        }
        if (is("hangOn", op)) idleForever();
        if (is("oversizedOn", op)) {
            tarvish::Files::writeAll(STDOUT_FILENO, std::string("\x01\x00\x00\x04", 4), "reply");
            continue;
        }
        if (op == "transcribe")
            for (const json& progress : behaviour.value("progress", json::array())) write(progress);
        if (behaviour.contains("raw") && behaviour["raw"].contains(op)) {
            EngineIPC::writeFrame(behaviour["raw"][op].get<std::string>(), STDOUT_FILENO);
            continue;
        }
        const json replies = behaviour.value("replies", json::object());
        write(replies.contains(op) ? replies[op] : defaultReply(op));
    }
}
