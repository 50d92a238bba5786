#include "TarvishCore/Engine/HelperProcess.h"

#include "TarvishCore/Support/ChildSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarvish {

namespace {

[[noreturn]] void throwError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void closeBoth(const int (&ends)[2]) {
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace

std::shared_ptr<HelperProcess> HelperProcess::launch(const std::filesystem::path& executable) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throwError(errno, "pipe");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        closeBoth(input);
        throwError(error, "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const ChildSignals signals;

    const std::string program = executable.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, signals.attributes(), arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (failed != 0) {
        ::close(input[1]);
        ::close(output[0]);
        throwError(failed, "launch " + program);
    }
    // Writes wait through poll with a deadline, so a helper that stops reading cannot block them forever.
    ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
    EngineIPC::widenForAudio(input[1]);
    return std::shared_ptr<HelperProcess>(new HelperProcess(pid, input[1], output[0]));
}

HelperProcess::HelperProcess(pid_t pid, int input, int output) : pid_(pid), output_(output), input_(input) {}

HelperProcess::~HelperProcess() {
    if (input_ >= 0) ::close(input_);
    ::close(output_);
    terminate();
}

void HelperProcess::reap(int options) {
    std::lock_guard guard(lock_);
    if (reaped_) return;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    // ECHILD: someone else reaped it; nothing is left to wait for either way.
    if (result == pid_ || (result < 0 && errno == ECHILD)) reaped_ = true;
}

bool HelperProcess::isRunning() {
    reap(WNOHANG);
    std::lock_guard guard(lock_);
    return !reaped_;
}

void HelperProcess::terminate() {
    if (!isRunning()) return;
    ::kill(pid_, SIGTERM);
    // A stopped helper takes the signal only once it runs again.
    ::kill(pid_, SIGCONT);
    // The helper installs no handler, so it ends at once; one that does not is killed, so that waiting
    // for it to be reaped always ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!isRunning()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    reap(0);
}

void HelperProcess::send(std::string_view control, std::optional<std::span<const float>> audio,
                         EngineIPC::Deadline deadline) {
    int input;
    {
        std::lock_guard guard(lock_);
        if (input_ < 0) throwError(EPIPE, "write frame");
        writing_ = true;
        input = input_;
    }
    // The descriptor stays open while writing_ is set: quit closes it only between requests.
    const auto finished = [&] {
        std::lock_guard guard(lock_);
        writing_ = false;
        if (quitPending_) quitNow();
    };
    try {
        EngineIPC::writeFrame(control, input, deadline);
        if (audio) {
            // A recording longer than one frame goes in consecutive frames; an empty one still sends its frame.
            std::size_t sent = 0;
            do {
                const std::size_t count = std::min(EngineIPC::frameSamples, audio->size() - sent);
                EngineIPC::writeFrame(EngineIPC::sampleBytes(audio->subspan(sent, count)), input, deadline);
                sent += count;
            } while (sent < audio->size());
        }
    } catch (...) {
        finished();
        throw;
    }
    finished();
}

void HelperProcess::quit() {
    std::lock_guard guard(lock_);
    if (writing_) {
        quitPending_ = true;
        return;
    }
    quitNow();
}

void HelperProcess::quitNow() {
    quitPending_ = false;
    if (input_ < 0) return;
    try {
        // A frame this small goes into the pipe whole or not at all; no waiting.
        EngineIPC::writeFrame(EngineIPC::json({{"op", "quit"}}), input_, std::chrono::steady_clock::now());
    } catch (const std::exception&) {
    }
    ::close(input_);
    input_ = -1;
}

} // namespace tarvish
