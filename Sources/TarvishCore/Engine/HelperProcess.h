#pragma once

#include "TarvishCore/Engine/EngineIPC.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarvish {

// One engine helper started as a child process: pipes on its standard input and output, its standard
// error on the null device. The frames of one request are written together, and the "quit" frame
// never lands between them. The child is always reaped: by isRunning once it has exited, by
// terminate, or at destruction, which terminates a child that still runs.
class HelperProcess {
public:
    // Starts `executable` without arguments and with the environment inherited. Throws std::system_error.
    static std::shared_ptr<HelperProcess> launch(const std::filesystem::path& executable);

    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The reading end of the helper's standard output.
    int output() const { return output_; }

    bool isRunning();
    // Sends SIGTERM to a child that still runs (SIGKILL when it is still there 2 seconds later) and
    // reaps it.
    void terminate();

    // Writes the control frame and, when given, the audio after it (in frames of at most
    // EngineIPC::frameSamples), waiting at most until the deadline. Throws std::system_error (EPIPE once the input is closed), EngineIPC::IPCError.
    void send(std::string_view control, std::optional<std::span<const float>> audio, EngineIPC::Deadline deadline);
    // Writes {"op": "quit"} and closes the input: at once when no request is being written, otherwise
    // as soon as that request's frames are out. Failures are ignored; the end of input stops the
    // helper as well.
    void quit();

private:
    HelperProcess(pid_t pid, int input, int output);
    // With lock_ held and no request being written.
    void quitNow();
    void reap(int options);

    const pid_t pid_;
    const int output_;
    std::mutex lock_; // guards input_, writing_, quitPending_ and reaped_
    int input_;
    bool writing_ = false;
    bool quitPending_ = false;
    bool reaped_ = false;
};

} // namespace tarvish
