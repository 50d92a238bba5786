#include "TarvishCore/Support/LaunchArgs.h"

#include "TarvishCore/Support/Files.h"

namespace tarvish::LaunchArgs {

namespace {

// The kernel keeps the arguments as NUL-terminated strings one after the other.
std::vector<std::string> programPathOnly() {
    auto arguments = Files::read("/proc/self/cmdline");
    if (!arguments || arguments->empty()) return {};
    return {arguments->substr(0, arguments->find('\0'))};
}

} // namespace

const std::vector<std::string>& all() {
    static const std::vector<std::string> arguments = programPathOnly();
    return arguments;
}

} // namespace tarvish::LaunchArgs
