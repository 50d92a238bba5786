#include "TarvishCore/Platform/URLOpener.h"

#include "TarvishCore/Support/ChildSignals.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/OwnEnvironment.h"
#include "TarvishCore/Support/URL.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvish {

namespace {

// xdg-open started with an argument vector, never through a shell, so that no character of the
// address can become a command.
class XdgURLOpener final : public URLOpener {
public:
    void open(const std::string& url, std::function<void()> failed) override {
        // An absolute address starts with its scheme, so xdg-open can never read it as an option.
        if (!URL::parse(url)) {
            Log::info("browser: not an absolute address, not opened");
            if (failed) failed();
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const ChildSignals signals;

        char program[] = "xdg-open";
        char* const arguments[] = {program, const_cast<char*>(url.c_str()), nullptr};
        // The browser it may start is the user's, with the user's environment.
        const auto environment = OwnEnvironment::forUserPrograms();
        pid_t pid = -1;
        const int spawnError = ::posix_spawnp(&pid, program, &actions, signals.attributes(), arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawnError != 0) {
            Log::info(std::string("browser: cannot start xdg-open (") + std::strerror(spawnError) + ")");
            if (failed) failed();
            return;
        }
        // xdg-open ends once it has handed the address on, or when it found no browser to hand it to
        // (on a desktop it does not know, only when the browser it started ends); it is reaped without
        // blocking the caller.
        std::thread([pid, failed = std::move(failed)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
            Log::info("browser: xdg-open could not open the address (status " + std::to_string(WEXITSTATUS(status)) + ")");
            if (failed) failed();
        }).detach();
    }
};

} // namespace

std::unique_ptr<URLOpener> URLOpener::system() { return std::make_unique<XdgURLOpener>(); }

} // namespace tarvish
