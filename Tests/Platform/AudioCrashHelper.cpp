// Mutes like the application does and then dies at once, as in a crash, so that a test can check
// that the next start gives back what was muted.
//   corvane-test-audio-crash others|output <record file>

#include "TarvishCore/Audio/OtherAppsMuter.h"
#include "TarvishCore/Audio/OutputMuter.h"
#include "TarvishCore/Support/Log.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string what = argv[1];
    // Alive until the end: destroying a muter would give back what it muted.
    std::unique_ptr<tarvish::OtherAppsMuter> others;
    std::unique_ptr<tarvish::OutputMuter> output;
    bool muted = true;
    if (what == "others") {
        others = std::make_unique<tarvish::OtherAppsMuter>(tarvish::systemPlaybackStreams(), argv[2]);
        muted = others->mute();
    } else {
        output = std::make_unique<tarvish::OutputMuter>(tarvish::systemAudioHardware(), argv[2]);
        output->mute();
    }
    tarvish::Log::flushForTesting();
    std::printf("%s\n", muted ? "muted" : "failed");
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}
