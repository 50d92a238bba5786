#pragma once

// A corvane-engine process that a test talks to frame by frame, over the same pipes the application
// uses, with its own model folder (XDG_DATA_HOME of a temporary folder).

#include "Support/ChildProcess.h"
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Engine/EngineIPC.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"


#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "Support/BuildTree.h"

namespace tarvish::testing {

inline const std::filesystem::path productEngine{tarvish::testing::buildTree::engine};
inline const std::filesystem::path testIsolatorEngine{tarvish::testing::buildTree::engineTestIsolator};

class HelperConnection {
public:
    explicit HelperConnection(const std::filesystem::path& program, const std::filesystem::path& dataHome)
        : process_(program, {}, {{"XDG_DATA_HOME", dataHome.string()}}) {}

    void send(const nlohmann::json& request) { sendRaw(EngineIPC::json(request)); }
    void sendAudio(std::span<const float> samples) { sendRaw(EngineIPC::sampleBytes(samples)); }
    void sendRaw(std::string_view payload) { EngineIPC::writeFrame(payload, process_.input(), deadline()); }
    // Bytes as they are, for frames that are cut short or announce a length above the limit.
    void sendBytes(std::string_view bytes) { Files::writeAll(process_.input(), bytes, "helper input"); }

    // The next frame as a JSON object; nothing at end of output. Fails the test after 60 seconds.
    std::optional<nlohmann::json> read() {
        const auto frame = EngineIPC::readFrame(process_.output(), deadline());
        if (!frame) return std::nullopt;
        return nlohmann::json::parse(*frame);
    }
    // The request's reply, after its progress frames (their stages in `progress`).
    nlohmann::json exchange(const nlohmann::json& request, std::optional<std::vector<float>> audio = std::nullopt,
                            std::vector<std::string>* progress = nullptr) {
        send(request);
        if (audio) sendAudio(*audio);
        for (;;) {
            auto frame = read();
            if (!frame) throw std::runtime_error("the helper ended before its reply");
            if (!frame->contains("progress")) return *frame;
            // The isolation stages; the frames of recognition's pace carry no "removed".
            if (progress && frame->contains("removed"))
                progress->push_back((*frame)["progress"].get<std::string>() + ((*frame)["removed"].get<bool>() ? "+" : ""));
        }
    }

    ChildProcess::Result finish() { return process_.finish(); }
    ChildProcess& process() { return process_; }

private:
    static EngineIPC::Deadline deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(60); }
    ChildProcess process_;
};

// A data folder whose model store the helper uses; the tests install models into it.
struct HelperFolders {
    TemporaryFolder data;
    ModelManager models{data / AppName::folder / "Models"};

    void installSenseVoice() const { installTinySenseVoice(models.root()); }
    void installWhisper() const {
        std::filesystem::create_directories(models.whisperDir());
        for (const char* name : {"turbo-encoder.int8.onnx", "turbo-decoder.int8.onnx", "turbo-tokens.txt"})
            std::filesystem::copy_file(tinyWhisper / name, models.whisperDir() / name);
        std::ofstream(models.whisperDir() / ".complete") << "";
    }
    // The isolation set as the model store tests it, with the test isolator's behaviour.
    void installIsolation(const nlohmann::json& behaviour = nlohmann::json::object()) const {
        std::filesystem::create_directories(models.isolationDir());
        for (const auto& file : IsolationManifest::current().files) std::ofstream(models.isolationDir() / file.name) << "";
        std::ofstream(models.isolationDir() / ".complete") << "v1";
        if (!std::filesystem::exists(models.vadModel())) {
            std::filesystem::create_directories(models.root());
            std::filesystem::copy_file(testVADModel, models.vadModel());
        }
        std::ofstream(models.isolationDir() / "test-isolator.json") << behaviour.dump();
    }
};

// What the log (shared with the helpers the test starts) gained since `from`.
inline std::string logSince(std::size_t from) {
    Log::flushForTesting();
    const std::string text = Files::read(Log::url()).value_or("");
    return from < text.size() ? text.substr(from) : "";
}
inline std::size_t logSize() { return logSince(0).size(); }
// Waits (at most 10 seconds) until the log gained `text` since `from`: a helper appends its lines on a
// queue of its own, a moment after it replied.
inline bool logGains(std::size_t from, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logSince(from).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tarvish::testing
