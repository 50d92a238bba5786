#pragma once

#include "TarvishCore/Engine/SpeechClient.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvish::testing {

// The speech helper as the test plays it: requests are recorded, and each transcription waits until the
// test answers it (or fails it); the answer runs the completion at once, on the test's thread.
class ScriptedSpeechClient final : public SpeechClient {
public:
    struct Request {
        std::vector<float> samples;
        bool whisper = false;
        std::optional<std::string> device;
        std::optional<std::string> session;
        ProgressHandler progress;
        std::function<void(Outcome<Transcription>)> completion;
    };

    bool running = true;
    std::vector<std::string> calls; // "warmUp", "isoStart <device>", "isoFeed <count>", "isoCancel"
    std::deque<Request> pending;

    bool isRunning() const override { return running; }
    void warmUp(bool, bool) override { calls.push_back("warmUp"); }
    using SpeechClient::transcribe;
    void transcribe(Recording samples, bool whisper, double, std::optional<std::string> device,
                    std::optional<std::string> session, ProgressHandler progress,
                    std::function<void(Outcome<Transcription>)> completion) override {
        pending.push_back({*samples, whisper, std::move(device), std::move(session), std::move(progress),
                           std::move(completion)});
    }
    void isolationStart(std::string, std::string device) override { calls.push_back("isoStart " + device); }
    void isolationFeed(std::string, std::vector<float> samples) override {
        if (!samples.empty()) calls.push_back("isoFeed " + std::to_string(samples.size()));
    }
    void isolationCancel(std::string) override { calls.push_back("isoCancel"); }

    // Answers the oldest waiting transcription.
    void answer(const std::string& text, std::optional<VoiceIsolation::Decision> isolation = std::nullopt) {
        auto request = take();
        request.completion({Transcription{Transcript{text, std::nullopt, "sensevoice", 0.1}, std::nullopt, isolation}, {}});
    }
    void fail(const std::string& reason) {
        auto request = take();
        request.completion({std::nullopt, std::make_exception_ptr(std::runtime_error(reason))});
    }

private:
    Request take() {
        if (pending.empty()) throw std::logic_error("no transcription is waiting");
        auto request = std::move(pending.front());
        pending.pop_front();
        return request;
    }
};

} // namespace tarvish::testing
