#include "TarvishCore/Engine/RemoteEngine.h"

#include "TarvishCore/Engine/EngineIPC.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace tarvish {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int sampleRate = 16000;

bool boolean(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

template <typename Value>
RemoteEngine::Outcome<Value> failure() {
    return {std::nullopt, std::current_exception()};
}

// A number of seconds in a progress frame, within [0, limit]; 0 for anything else.
double seconds(const json& object, const char* key, double limit) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return 0;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::clamp(value, 0.0, limit) : 0;
}

} // namespace

std::chrono::milliseconds RemoteEngine::answerBound(double audioSeconds, bool isolating) {
    const double perSecond = isolating ? isolatingSecondsPerAudioSecond : secondsPerAudioSecond;
    return answerFloor + std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, audioSeconds) * perSecond * 1000));
}

fs::path RemoteEngine::bundled() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return program.parent_path() / "corvane-engine";
}

RemoteEngine::RemoteEngine(fs::path executable, Executor& delivery)
    : RemoteEngine(std::move(executable), delivery, std::make_unique<SerialQueue>("corvane.remote-engine"),
                   std::make_unique<SerialQueue>("corvane.remote-engine.termination")) {}

RemoteEngine::RemoteEngine(fs::path executable, Executor& delivery, std::unique_ptr<SerialQueue> queue,
                           std::unique_ptr<SerialQueue> background)
    : executable_(std::move(executable)), delivery_(delivery), ownQueue_(std::move(queue)),
      ownBackground_(std::move(background)), clock_(SystemClock::shared()), queue_(*ownQueue_),
      background_(*ownBackground_), replyLimit_(replyLimit), lastUse_(clock_.now()) {
    // A write to a helper that has gone must fail as a write error, not end the application.
    std::signal(SIGPIPE, SIG_IGN);
}

RemoteEngine::RemoteEngine(fs::path executable, Executor& delivery, Context context)
    : executable_(std::move(executable)), delivery_(delivery), clock_(context.clock), queue_(context.queue),
      background_(context.background), replyLimit_(context.replyLimit), lastUse_(clock_.now()) {
    std::signal(SIGPIPE, SIG_IGN);
}

RemoteEngine::~RemoteEngine() {
    std::vector<std::pair<std::unique_ptr<Timer>, std::shared_ptr<bool>>> timers;
    std::shared_ptr<HelperProcess> answering;
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        timers.swap(timers_);
        answering = exchanging_;
    }
    // First, so that no timer posts to a queue that is going: a helper whose termination check is
    // cancelled is terminated with its last reference.
    timers.clear();
    // A request still being answered is not waited for: its helper ends now (a stopped one would hold
    // the end for the whole reply limit), and the requests queued behind it fail without asking one.
    if (answering) answering->terminate();
    ownQueue_.reset(); // runs what is queued
    stop();
    ownBackground_.reset();
}

bool RemoteEngine::inUse() const {
    std::lock_guard guard(lock_);
    return dictating_;
}

void RemoteEngine::setInUse(bool inUse) {
    std::lock_guard guard(lock_);
    dictating_ = inUse;
    lastUse_ = clock_.now();
}

bool RemoteEngine::isRunning() const {
    std::lock_guard guard(lock_);
    return process_ && process_->isRunning();
}

void RemoteEngine::touch() {
    std::lock_guard guard(lock_);
    lastUse_ = clock_.now();
}

void RemoteEngine::warmUp(bool whisper, bool isolate) {
    touch();
    fireAndForget({{"op", "load"}, {"whisper", whisper}, {"isolate", isolate}});
}

void RemoteEngine::waitLoaded(bool whisper, double timeout, std::function<void(Readiness)> completion) {
    warmUp(whisper, false);
    const auto deadline = clock_.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(
                                             std::clamp(timeout, 0.0, 365.0 * 24 * 3600)));
    queue_.post([this, whisper, deadline, completion = std::move(completion)]() mutable {
        awaitLoad(whisper, deadline, std::nullopt, std::move(completion));
    });
}

void RemoteEngine::awaitLoad(bool whisper, Clock::TimePoint deadline, std::optional<Readiness> last,
                             std::function<void(Readiness)> completion) {
    const auto deliver = [&](Readiness readiness) {
        delivery_.post([completion = std::move(completion), readiness] { completion(readiness); });
    };
    const auto began = clock_.now();
    if (began >= deadline) return deliver(last.value_or(Readiness{}));
    const auto slice = std::min<Clock::Duration>(secondarySlice, deadline - began);
    json reply = json::object();
    try {
        reply = request({{"op", "wait"}, {"whisper", whisper}, {"timeout", std::chrono::duration<double>(slice).count()}},
                        std::nullopt, nullptr);
    } catch (const std::exception&) {
        // Counts as nothing loaded.
    }
    const Readiness readiness{boolean(reply, "sense"), boolean(reply, "whisper")};
    if (readiness.sense && (!whisper || readiness.whisper)) return deliver({true, readiness.whisper});
    // A helper that has died or been stopped meanwhile: the next one must begin loading too.
    if (!isRunning()) warmUp(whisper, false);
    auto next = [this, whisper, deadline, readiness, completion = std::move(completion)]() mutable {
        awaitLoad(whisper, deadline, readiness, std::move(completion));
    };
    // A wait that used its whole slice on the secondary recognizer finds it still loading and is followed
    // at once by the next. One that came back sooner found a load failed, a model missing or no helper,
    // and is tried again a second later.
    if (readiness.sense && clock_.now() - began >= slice) {
        std::lock_guard guard(lock_);
        if (!closing_) queue_.post(std::move(next));
        return;
    }
    after(std::chrono::seconds(1), queue_, std::move(next));
}

void RemoteEngine::transcribe(Recording samples, bool whisper, double whisperGrace,
                              std::optional<std::string> device, std::optional<std::string> session,
                              ProgressHandler progress, std::function<void(Outcome<Transcription>)> completion) {
    touch();
    queue_.post([this, samples = std::move(samples), whisper, whisperGrace, device = std::move(device),
                 session = std::move(session), progress = std::move(progress), completion = std::move(completion)] {
        // Progress is always asked for: its frames renew the bound of the wait.
        json control{{"op", "transcribe"},          {"whisper", whisper},
                     {"grace", whisperGrace},        {"isolate", device.has_value()},
                     {"samples", samples->size()},   {"progress", true}};
        if (device) control["device"] = *device;
        if (session) control["session"] = *session;
        const double length = static_cast<double>(samples->size()) / sampleRate;
        const auto frames = [&](const json& frame) {
            const auto stage = text(frame, "progress");
            if (!stage || !progress) return;
            progress({*stage, boolean(frame, "removed"), seconds(frame, "done", length), seconds(frame, "total", length)});
        };
        Outcome<Transcription> outcome;
        try {
            const json reply = request(control, *samples, frames, Pace{length, device.has_value()});
            // The helper answers in source texts, shown here in the interface's language.
            if (const auto error = text(reply, "error")) throw EngineIPC::IPCError::helperFailed(L10n::tr(*error));
            const auto primary = EngineIPC::decode(reply.value("a", json()));
            if (!primary) throw EngineIPC::IPCError::helperFailed("no result");
            outcome.value = Transcription{*primary, EngineIPC::decode(reply.value("b", json())),
                                          EngineIPC::decodeIsolation(reply.value("iso", json()))};
        } catch (const std::exception&) {
            outcome = failure<Transcription>();
        }
        touch();
        delivery_.post([completion, outcome] { completion(outcome); });
    });
}

void RemoteEngine::enroll(std::vector<float> samples, std::string device, std::string name,
                          std::function<void(Outcome<double>)> completion) {
    touch();
    queue_.post([this, samples = std::move(samples), device = std::move(device), name = std::move(name),
                 completion = std::move(completion)] {
        Outcome<double> outcome;
        try {
            const json reply = request({{"op", "enroll"}, {"device", device}, {"name", name}},
                                       samples, nullptr);
            if (const auto error = text(reply, "error")) throw EngineIPC::IPCError::helperFailed(*error);
            const auto seconds = reply.find("seconds");
            outcome.value = seconds != reply.end() && seconds->is_number() ? seconds->get<double>() : 0.0;
        } catch (const std::exception&) {
            outcome = failure<double>();
        }
        touch();
        delivery_.post([completion, outcome] { completion(outcome); });
    });
}

void RemoteEngine::learn(std::vector<float> samples, std::string device, std::string name,
                         std::function<void(bool)> completion) {
    touch();
    queue_.post([this, samples = std::move(samples), device = std::move(device), name = std::move(name),
                 completion = std::move(completion)] {
        json reply = json::object();
        try {
            reply = request({{"op", "learn"}, {"device", device}, {"name", name}}, samples, nullptr);
        } catch (const std::exception&) {
            // Counts as an empty reply.
        }
        if (const auto error = text(reply, "error")) Log::info("voice learning: " + *error);
        const bool made = boolean(reply, "made");
        touch();
        delivery_.post([completion, made] { completion(made); });
    });
}

void RemoteEngine::isolationStart(std::string session, std::string device) {
    touch();
    fireAndForget({{"op", "isoStart"}, {"id", std::move(session)}, {"device", std::move(device)}});
}

void RemoteEngine::isolationFeed(std::string session, std::vector<float> samples) {
    if (samples.empty()) return;
    fireAndForget({{"op", "isoFeed"}, {"id", std::move(session)}}, std::move(samples));
}

void RemoteEngine::isolationCancel(std::string session) { fireAndForget({{"op", "isoCancel"}, {"id", std::move(session)}}); }

void RemoteEngine::fireAndForget(json control, std::optional<std::vector<float>> audio) {
    queue_.post([this, control = std::move(control), audio = std::move(audio)] {
        try {
            request(control, audio ? Audio(*audio) : std::nullopt, nullptr);
        } catch (const std::exception&) {
            // Logged by request; nobody waits for this one.
        }
    });
}

json RemoteEngine::request(const json& control, Audio audio, const ProgressFrames& progress, Bound bound) {
    for (int attempt = 1;; ++attempt) {
        try {
            return exchange(control, audio, progress, bound);
        } catch (const std::exception& failure) {
            Log::info(fmt::format("engine helper request failed (attempt {}): {}", attempt, failure.what()));
            stop();
            if (attempt == 2) throw;
        }
    }
}

json RemoteEngine::exchange(const json& control, Audio audio, const ProgressFrames& progress, Bound bound) {
    auto process = handles();
    if (!process) {
        stop(); // cleans up after a helper that has died
        process = start();
    }
    {
        std::lock_guard guard(lock_);
        // The end has begun: it waits for no helper (see the destructor).
        if (closing_) throw EngineIPC::IPCError::helperUnavailable();
        exchanging_ = process;
    }
    struct Finished {
        RemoteEngine& engine;
        ~Finished() {
            std::lock_guard guard(engine.lock_);
            engine.exchanging_.reset();
        }
    } finished{*this};
    const auto now = [] { return std::chrono::steady_clock::now(); };
    auto deadline = now() + (bound ? answerBound(bound->seconds, bound->isolating) : replyLimit_);
    process->send(EngineIPC::json(control), audio, deadline);
    for (;;) {
        const auto frame = EngineIPC::readFrame(process->output(), deadline);
        if (!frame) throw EngineIPC::IPCError::helperUnavailable();
        json object = EngineIPC::object(*frame);
        if (const auto mem = object.find("mem"); mem != object.end() && mem->is_number_integer()) {
            std::lock_guard guard(lock_);
            footprint_ = mem->get<std::int64_t>();
        }
        if (!object.contains("progress")) return object;
        if (bound) deadline = now() + nextBound(object, *bound);
        if (progress) progress(object);
    }
}

std::chrono::milliseconds RemoteEngine::nextBound(const json& frame, Pace pace) {
    const std::string stage = text(frame, "progress").value_or("");
    // A part recognised: what remains of this pass.
    if (stage == "part")
        return answerBound(seconds(frame, "total", pace.seconds) - seconds(frame, "done", pace.seconds), pace.isolating);
    // Waiting for the second recognizer, which may take this long.
    if (stage == "second")
        return answerFloor + std::chrono::milliseconds(static_cast<std::int64_t>(seconds(frame, "within", 3600) * 1000));
    // Still loading the model: the next word comes within seconds.
    if (stage == "load") return answerFloor;
    // An isolation stage: the next pass may go over the whole recording.
    return answerBound(pace.seconds, pace.isolating);
}

std::shared_ptr<HelperProcess> RemoteEngine::handles() {
    std::lock_guard guard(lock_);
    return process_ && process_->isRunning() ? process_ : nullptr;
}

std::shared_ptr<HelperProcess> RemoteEngine::start() {
    {
        std::lock_guard guard(lock_);
        if (closing_) throw EngineIPC::IPCError::helperUnavailable(); // no helper is started to be ended
    }
    auto process = HelperProcess::launch(executable_);
    {
        std::lock_guard guard(lock_);
        process_ = process;
    }
    Log::info(fmt::format("engine helper started (pid {})", process->pid()));
    return process;
}

bool RemoteEngine::stop() {
    std::shared_ptr<HelperProcess> process;
    {
        std::lock_guard guard(lock_);
        process = std::move(process_);
        process_.reset();
        footprint_ = 0;
    }
    if (!process) return false;
    process->quit();
    Log::info(fmt::format("engine helper stopped (pid {})", process->pid()));
    terminateWhenAnswered(std::move(process));
    return true;
}

void RemoteEngine::terminateWhenAnswered(std::shared_ptr<HelperProcess> process) {
    after(std::chrono::seconds(1), background_, [this, process]() mutable {
        bool answering = false;
        {
            std::lock_guard guard(lock_);
            answering = exchanging_ == process;
        }
        if (answering) {
            // The request it was told to finish is still being answered (a long recording).
            terminateWhenAnswered(std::move(process));
            return;
        }
        process->terminate(); // reaps a helper that has exited, ends one that still runs
        process.reset();
    });
}

bool RemoteEngine::stopIfIdle(double limit) {
    std::int64_t footprint = 0;
    double idle = 0;
    {
        std::lock_guard guard(lock_);
        if (!process_ || dictating_) return false;
        footprint = footprint_;
        idle = std::chrono::duration<double>(clock_.now() - lastUse_).count();
    }
    const double effective = limit > heavyIdle && footprint > heavyMB ? heavyIdle : limit;
    if (effective > idle) return false;
    if (effective < limit)
        Log::info(fmt::format("engine helper holds {} MB: released after {}s unused", footprint,
                              static_cast<std::int64_t>(effective)));
    return stop();
}

void RemoteEngine::after(Clock::Duration delay, Executor& executor, Task action) {
    {
        std::lock_guard guard(lock_);
        if (closing_) return; // what the action holds goes now
    }
    auto ran = std::make_shared<bool>(false);
    auto timer = clock_.schedule(delay, false, executor, [this, ran, action = std::move(action)]() mutable {
        {
            std::lock_guard guard(lock_);
            *ran = true;
        }
        action();
        action = nullptr; // what it holds (a stopped helper) goes now, not with the timer
    });
    std::lock_guard guard(lock_);
    // The end may have taken the timers while this one was scheduled: it is then cancelled on return,
    // once the lock is released, and never posts to a queue that is going.
    if (closing_) return;
    std::erase_if(timers_, [](const auto& entry) { return *entry.second; });
    timers_.emplace_back(std::move(timer), std::move(ran));
}

} // namespace tarvish
