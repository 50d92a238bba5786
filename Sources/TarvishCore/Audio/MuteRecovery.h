#pragma once

#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/PlaybackStreams.h"
#include "TarvishCore/Platform/StandardFolders.h"

#include <filesystem>

// Where the muters note what they have silenced, and the repair at start-up of what an earlier run
// silenced and never gave back because it crashed or was killed.
namespace tarvish::MuteRecovery {

// In the product's support folder.
std::filesystem::path outputRecord(const StandardFolders& folders = StandardFolders::current());
std::filesystem::path streamsRecord(const StandardFolders& folders = StandardFolders::current());

// Touches the audio server only when a record is there.
void repairEarlierRun(AudioHardware& hardware, PlaybackStreams& streams,
                      const StandardFolders& folders = StandardFolders::current());

} // namespace tarvish::MuteRecovery
