// corvane-test-log-writer <tag> <count>: logs `count` lines through the process-wide log, into the log
// folder below $XDG_STATE_HOME. It starts only when its standard input ends, so that a test can start
// several writers and release them together.

#include "Support/LogWriterMessage.h"
#include "TarvishCore/Support/Log.h"

#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string tag = argv[1];
    const int count = std::stoi(argv[2]);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    for (int index = 0; index < count; ++index) tarvish::Log::info(tarvish::testing::logWriterMessage(tag, index));
    return 0; // what is still queued is written before the process exits
}
