#include "TarvishCore/Platform/ApplicationProcess.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <poll.h>
extern "C" { // glibc 2.36 declares these without C linkage
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

std::string executableName(const std::string& bundleID) {
    const auto dot = bundleID.rfind('.');
    return dot == std::string::npos ? bundleID : bundleID.substr(dot + 1);
}

// The file name of the process's executable; empty when it cannot be read (another user's process,
// a kernel thread, a process that has just ended).
std::string executableOf(pid_t pid) {
    std::error_code error;
    std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error) return {};
    // A program replaced on disk while running still counts as itself.
    constexpr std::string_view replaced = " (deleted)";
    if (target.ends_with(replaced)) target.resize(target.size() - replaced.size());
    return fs::path(target).filename().string();
}

bool ownedByThisUser(pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

std::optional<pid_t> processNumber(const std::string& name) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    try {
        return static_cast<pid_t>(std::stol(name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<ApplicationProcess> ApplicationProcess::withBundleIdentifier(const std::string& bundleID) {
    const std::string wanted = executableName(bundleID);
    std::vector<ApplicationProcess> found;
    if (wanted.empty()) return found;
    std::error_code error;
    for (fs::directory_iterator entries("/proc", error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        const auto pid = processNumber(entries->path().filename().string());
        if (!pid || *pid == ::getpid() || !ownedByThisUser(*pid) || executableOf(*pid) != wanted) continue;
        const int handle = ::pidfd_open(*pid, 0);
        if (handle < 0) continue;
        // The number may have been taken by a new process between the look and the handle.
        if (!ownedByThisUser(*pid) || executableOf(*pid) != wanted) {
            ::close(handle);
            continue;
        }
        found.push_back(ApplicationProcess(*pid, handle));
    }
    return found;
}

void ApplicationProcess::terminate() const { ::pidfd_send_signal(handle_, SIGTERM, nullptr, 0); }

bool ApplicationProcess::hasEnded() const {
    // A process handle becomes readable when its process exits.
    pollfd watch{.fd = handle_, .events = POLLIN, .revents = 0};
    return ::poll(&watch, 1, 0) > 0;
}

ApplicationProcess::ApplicationProcess(ApplicationProcess&& other) noexcept
    : pid_(other.pid_), handle_(std::exchange(other.handle_, -1)) {}

ApplicationProcess& ApplicationProcess::operator=(ApplicationProcess&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        pid_ = other.pid_;
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ApplicationProcess::~ApplicationProcess() {
    if (handle_ >= 0) ::close(handle_);
}

} // namespace tarvish
