/*
 * Names one JSON record per muter under the same support folder and hands each to that muter's
 * static repair; the two are independent, so one that returns early for want of a record or server
 * doesn't hold up the other.
 */
#include "TarvishCore/Audio/MuteRecovery.h"

#include "TarvishCore/Audio/OtherAppsMuter.h"
#include "TarvishCore/Audio/OutputMuter.h"
#include "TarvishCore/Support/AppName.h"

namespace tarvish::MuteRecovery {

std::filesystem::path outputRecord(const StandardFolders& folders) {
    return folders.supportFolder(AppName::folder) / "muted-output.json";
}

std::filesystem::path streamsRecord(const StandardFolders& folders) {
    return folders.supportFolder(AppName::folder) / "muted-streams.json";
}

void repairEarlierRun(AudioHardware& hardware, PlaybackStreams& streams, const StandardFolders& folders) {
    OutputMuter::repair(hardware, outputRecord(folders));
    OtherAppsMuter::repair(streams, streamsRecord(folders));
}

} // namespace tarvish::MuteRecovery
