#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvish {

// A running process of another application of this user. The handle keeps naming the process it was
// made for even after that process ends, so a request to quit can never reach a process that later
// took the same number.
//
// On Linux an application is found by its executable: the last component of its bundle identifier
// ("app.tarvish.Tarvish" runs as an executable named "Tarvish"), matched exactly against the file name
// of each process's executable, among the processes of this user only.
class ApplicationProcess {
public:
    // Every such process of the application with `bundleID`, this process excepted.
    static std::vector<ApplicationProcess> withBundleIdentifier(const std::string& bundleID);

    // Asks the process to quit (SIGTERM), the polite request rather than a forced kill.
    void terminate() const;
    // Whether the process has ended (also when its parent has not collected it yet).
    bool hasEnded() const;
    pid_t processIdentifier() const { return pid_; }

    ApplicationProcess(ApplicationProcess&& other) noexcept;
    ApplicationProcess& operator=(ApplicationProcess&& other) noexcept;
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;
    ~ApplicationProcess();

private:
    ApplicationProcess(pid_t pid, int handle) : pid_(pid), handle_(handle) {}

    pid_t pid_;
    int handle_; // a process file descriptor on Linux
};

} // namespace tarvish
