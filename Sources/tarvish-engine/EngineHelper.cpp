#include "tarvish-engine/EngineHelper.h"

#include "TarvishCore/Engine/EngineIPC.h"
#include "tarvish-engine/RequestKeys.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace tarvish {

namespace {

// Gives frames a descriptor of their own and points descriptor 1 at standard error (or the null
// device), so that nothing a library prints to standard output can land inside a frame.
int takeOverStandardOutput() {
    const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int target = STDERR_FILENO;
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) target = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target >= 0) ::dup2(target, STDOUT_FILENO);
    return frames;
}

} // namespace

void EngineHelper::serve(EngineHost::Loaders loaders) {
    // A reply to an application that has gone must fail as a write error, not end the helper.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int output = takeOverStandardOutput();
    const ModelManager models(ModelManager::defaultRoot());
    {
        EngineHost host(models, std::move(loaders));
        EngineHelper helper(STDIN_FILENO, output, models, host);
        helper.run();
    } // the sessions end, then the loads: no thread is left running when the process exits
    std::exit(0);
}

EngineHelper::EngineHelper(int input, int output, ModelManager models, EngineHost& host,
                           std::chrono::milliseconds secondaryBudget)
    : input_(input), output_(output), models_(std::move(models)), host_(host), secondaryBudget_(secondaryBudget) {}

EngineHelper::~EngineHelper() {
    for (auto& [id, session] : sessions_) {
        session->cancel();
        retire(std::move(session));
    }
}

void EngineHelper::run() {
    try {
        for (;;) {
            std::optional<std::string> frame;
            try {
                frame = EngineIPC::readFrame(input_);
            } catch (const std::exception&) {
                return; // a read error or a length above 64 MiB
            }
            if (!frame) return;
            // Everything of one request is released when handle returns; its audio buffer only when large.
            handle(EngineIPC::object(*frame));
            if (audio_.capacity() > keptAudioSamples) releaseAudio();
        }
    } catch (const EndOfService&) {
    }
}

void EngineHelper::handle(const nlohmann::json& request) {
    const auto op = request.find("op");
    if (op == request.end() || !op->is_string()) {
        reply({{"error", "unknown op"}});
        return;
    }
    const std::string& name = op->get_ref<const std::string&>();
    if (name == "load") return load(request);
    if (name == "enroll") return enroll(request);
    if (name == "learn") return learn(request);
    if (name == "isoStart") return isoStart(request);
    if (name == "isoFeed") return isoFeed(request);
    if (name == "isoCancel") return isoCancel(request);
    if (name == "wait") return wait(request);
    if (name == "status") return status();
    if (name == "transcribe") return transcribe(request);
    if (name == "quit") throw EndOfService{};
    reply({{"error", "unknown op"}});
}

void EngineHelper::reply(nlohmann::json frame) {
    frame["mem"] = EngineIPC::footprintMB();
    std::lock_guard guard(replyLock_);
    try {
        EngineIPC::writeFrame(EngineIPC::json(frame), output_);
    } catch (const std::exception&) {
        // The application reads no more; the next request (or the end of input) decides what follows.
    }
}

void EngineHelper::releaseAudio() {
    audio_ = std::vector<float>();
    // The allocator would otherwise keep the pages for the process, counted in its footprint.
    ::malloc_trim(0);
}

std::span<const float> EngineHelper::readAudio(const nlohmann::json& request) {
    bool whole = false;
    try {
        if (const auto samples = RequestKeys::count(request, "samples")) whole = readRecording(*samples);
        else whole = EngineIPC::readSamples(audio_, input_) && audio_.size() <= maxAudioSamples;
    } catch (const std::exception&) {
        throw EndOfService{};
    }
    if (!whole) throw EndOfService{};
    return audio_;
}

bool EngineHelper::readRecording(std::size_t samples) {
    if (samples > maxRecordingSamples) return false;
    // Room for the whole recording at once: growing as the frames come would copy it and, for a moment,
    // hold it twice.
    audio_.clear();
    audio_.reserve(samples);
    do {
        if (!EngineIPC::appendSamples(audio_, samples, input_)) return false;
    } while (audio_.size() < samples);
    return true;
}

} // namespace tarvish
