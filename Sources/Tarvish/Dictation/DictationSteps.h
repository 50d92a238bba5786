#pragma once

// What the files of DictationController share: the measures a dictation is held to, and the round trip
// of a question to the desktop worker.

#include "Tarvish/Dictation/DictationController.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvish {

namespace dictation {

constexpr double keptSeconds = 2.0; // a cancelled or empty recording this long can be recovered
constexpr double whisperGrace = 1.0;
constexpr std::int64_t contextBudget = 1500;

inline Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

inline double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

inline double lengthOf(const std::vector<float>& samples) {
    return static_cast<double>(samples.size()) / DictationController::sampleRate;
}

} // namespace dictation

// The question holds only pieces of the desk, which outlive the worker; never the controller.
template <typename Answer>
void DictationController::ask(std::function<Answer()> question, std::function<void(Answer)> answered) {
    MainThreadExecutor* mainThread = &parts_.mainThread;
    parts_.desktop.post([mainThread, question = std::move(question), answered = lifetime_.guard(std::move(answered))] {
        auto answer = std::make_shared<Answer>(question());
        mainThread->post([answer, answered]() mutable { answered(std::move(*answer)); });
    });
}

} // namespace tarvish
