#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one log of both executables: one text file per user, one line per message, appended on a
// serial queue of each process.
namespace tarvish::Log {

// Appends "<time> <message>\n" to the log file. The time is taken here, on the caller's thread; the
// file work happens later on the log queue. Returns at once, from any thread, and never fails.
void info(std::string_view message);

// The log file: "corvane.log" in the product's logs folder. The first call creates that folder with
// mode 0700 (failures ignored); it is not created again during the process.
const std::filesystem::path& url();

// Removes regular files of `folder` (the log folder when absent) that are older than `maxAgeDays`, and
// then, oldest first, while the files together are larger than `maxBytes`. The log file and its
// backup are never removed but count towards the size. Returns how many files were removed.
int trimDirectory(std::optional<std::filesystem::path> folder, std::int64_t maxBytes, double maxAgeDays,
                  std::chrono::system_clock::time_point now);

// ISO 8601 in UTC with milliseconds, for example "2026-03-01T08:05:09.042Z".
std::string formatTime(std::chrono::system_clock::time_point time);

// Waits until every line submitted before the call is in the file. Only tests need this: the process
// writes what is still queued when it exits.
void flushForTesting();

} // namespace tarvish::Log
