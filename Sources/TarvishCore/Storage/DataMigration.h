#pragma once

#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvish {

class CorrectionMemory;
class HistoryStore;

// Moving a user's data between machines: one backup archive (a zip file, proposed with the extension
// "corvanebackup") holding the history database, optionally its recordings, the correction and
// liked-result memories, the settings document and a manifest. Importing merges a backup into the
// running system and never replaces what is there: history rows and recordings are added, habits go
// through the correction memory, dictionary terms are added, and most settings are taken over.
namespace DataMigration {

// What an import added.
struct Summary {
    std::int64_t historyAdded = 0;
    std::int64_t termsAdded = 0;
    std::int64_t habits = 0; // correction and liked entries read from the backup
    // What the backup holds but could not be taken over; the rest was merged all the same.
    std::int64_t recordingsFailed = 0;
    bool habitsFailed = false;   // a memory file of the backup could not be read or merged
    bool settingsFailed = false; // its settings document could not be read

    bool failedAnything() const { return recordingsFailed > 0 || habitsFailed || settingsFailed; }
    bool operator==(const Summary&) const = default;
};

class MigrationError : public UserFacingError {
public:
    enum class Kind {
        archive,    // "打包或解包失败"
        notABackup, // "这不是Corvane的备份文件"
    };

    explicit MigrationError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The file name extension the save panel proposes.
inline constexpr const char* fileExtension = "corvanebackup";

// Writes a backup to `destination`, replacing a file there only once the new archive is complete.
// Recordings are included when asked and the history has its "audio" folder; the memories when the
// support folder has them. Throws the history store's error, std::system_error for a file that cannot
// be read or made, and MigrationError::archive when the archive cannot be written. Blocking.
void exportBackup(const std::filesystem::path& destination, const TarvishSettings& settings, HistoryStore& history,
                  const std::filesystem::path& supportDir, bool includeAudio);

// Merges the backup at `archive` into the history, the correction memory and `settings` (changed in place;
// the caller saves it). The archive is unpacked and checked whole before anything is merged: an archive
// that is not an intact, safe zip is MigrationError::archive and one without a manifest is
// MigrationError::notABackup, both changing nothing. A history database that cannot be imported throws the
// store's error before anything else is merged; once history rows are in, nothing throws: a later part
// (recordings, habits, settings) that fails skips only itself and is named in the summary. Existing recordings are never replaced. Each backed-up correction and liked
// result goes through `corrections` as if it were made now, in file order. `supportDir` is not consulted:
// the memories reach their files through `corrections`. Blocking.
Summary importBackup(const std::filesystem::path& archive, TarvishSettings& settings, HistoryStore& history,
                     CorrectionMemory& corrections, const std::filesystem::path& supportDir);

// importBackup in two steps, for an import that runs while the settings may change: the history, the
// recordings and the habits first (blocking, with importBackup's errors), the settings record then
// merged by the caller into the settings as they are when it is done.
struct ImportedBackup {
    Summary summary;                        // all but termsAdded, which mergeSettings returns
    std::optional<nlohmann::json> settings; // the backup's settings document, when it could be read
};
ImportedBackup importBackupData(const std::filesystem::path& archive, HistoryStore& history,
                                CorrectionMemory& corrections);
// Takes the settings the backup's document holds over `settings`, keeping what belongs to this machine
// and its services and every field the document does not hold, and adds the backup's dictionary terms
// and excluded applications. Returns the terms added.
std::int64_t mergeSettings(TarvishSettings& settings, const nlohmann::json& backup);

} // namespace DataMigration

} // namespace tarvish
