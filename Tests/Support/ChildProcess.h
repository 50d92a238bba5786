#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarvish::testing {

// A program that a test starts, with its standard input and output on pipes and its standard error
// shared with the test. Several can run at once.
class ChildProcess {
public:
    // `arguments` follow the program path; `environment` adds to or replaces the test's own variables.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    // Kills and reaps a child that was not finished.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Ends the child's standard input.
    void closeInput();

    pid_t pid() const { return pid_; }
    // Sends the signal to the child, for programs that finish their work when interrupted.
    void signal(int number);

    // Writes to the child's standard input.
    void write(std::string_view text);
    // The next line of the child's output, without its line feed; nothing when no whole line came
    // within `timeout` or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    struct Result {
        int exitCode; // -1 when the child did not exit normally
        std::string output;
    };
    // Ends the input, reads the whole output and waits for the child to exit.
    Result finish();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string unread_; // output read ahead by readLine()
};

} // namespace tarvish::testing
