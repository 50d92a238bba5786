/*
 * Starts a program with pipes on its standard input and output, and exchanges text with it until
 * it ends. The constructor builds the argument and environment arrays and spawns the child; after
 * that the object owns the child's process ID and the parent's two pipe ends, with -1 marking each
 * one given up. Output goes through a buffer shared by the line reader and the final collection,
 * so text read ahead is not lost between them. Finishing closes the input, drains the output and
 * reaps the child, in that order, which leaves the destructor nothing to kill.
 */
#include "Support/ChildProcess.h"

#include "TarvishCore/Support/OwnEnvironment.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace tarvish::testing {

namespace {

// The programs a test starts are the user's: what the process set for its own libraries stays out.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> merged;
    const auto session = OwnEnvironment::forUserPrograms();
    for (char* const* variable = session.data(); *variable; ++variable) {
        std::string entry = *variable;
        // The name is what precedes the first '=', so "PATH=/bin" is left out when the overrides
        // hold "PATH"; leaving it in would give the child two entries for one name.
        if (!overrides.count(entry.substr(0, entry.find('=')))) merged.push_back(entry);
    }
    for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
    return merged;
}

// The pointers refer into `strings`, which must outlive them unchanged; the closing null ends the
// array as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& string : strings) result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    int inputPipe[2];
    int outputPipe[2];
    // Close-on-exec keeps these descriptors out of other children: one that inherited the write
    // end of this input would keep this child from ever seeing its end. The duplicates made below
    // on 0 and 1 do not carry the flag and survive the exec.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers(argv).data(),
                             pointers(envp).data());
    // The parent gives up the child's two ends; while it held the output's write end, reading
    // would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    // posix_spawn returns the error number itself. The destructor does not run when a constructor
    // throws, so the remaining ends are closed here.
    if (failed != 0) {
        ::close(inputPipe[1]);
        ::close(outputPipe[0]);
        throw std::runtime_error("cannot start " + program.string());
    }
    input_ = inputPipe[1];
    output_ = outputPipe[0];
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (output_ >= 0) ::close(output_);
    // The check matters after finish(), which sets pid_ to -1: kill() with -1 would signal every
    // process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::closeInput() {
    if (input_ < 0) return;
    ::close(input_);
    input_ = -1;
}

void ChildProcess::signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

void ChildProcess::write(std::string_view text) {
    // One write may accept only part of the text, so the rest is tried again; the call blocks
    // while the pipe is full.
    while (!text.empty()) {
        ssize_t written = ::write(input_, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("cannot write to the child");
        text.remove_prefix(static_cast<size_t>(written));
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is searched before the clock is checked, so a whole line already read is
        // returned even with a zero timeout. From "ab\ncd" the call returns "ab" and keeps "cd"
        // for the next.
        if (auto end = unread_.find('\n'); end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{output_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // At the end of the output an unfinished last line stays in unread_, and finish() still
        // returns it.
        if (count <= 0) return std::nullopt;
        unread_.append(buffer, static_cast<size_t>(count));
    }
}

ChildProcess::Result ChildProcess::finish() {
    closeInput();
    // Starts with what readLine() read ahead; lines it already returned are not repeated.
    Result result{-1, std::exchange(unread_, {})};
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full pipe could not exit.
    for (;;) {
        ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        result.output.append(buffer, static_cast<size_t>(count));
    }
    ::close(output_);
    output_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal keeps the initial -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace tarvish::testing
