/*
 * Packs the history, recordings, habits and settings into one zip, and merges such a zip back into
 * the current data. Export copies the database into a scratch folder, lists the entries and hands
 * them to BackupArchive::write. Import unpacks into a scratch folder and looks for a manifest
 * before it touches current data, then merges database, recordings, corrections and liked results
 * in that order. Settings come back as JSON, which importBackup applies through mergeSettings. An
 * archive failure becomes a MigrationError, while a recording or habits file that fails is only
 * noted in the summary.
 */
#include "TarvishCore/Storage/DataMigration.h"

#include "TarvishCore/Storage/BackupArchive.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/InternetDate.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/ScratchFolder.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvish::DataMigration {

namespace fs = std::filesystem;
using BackupArchive::Entry;
using Json = nlohmann::json;

namespace {

std::string describe(MigrationError::Kind kind) {
    switch (kind) {
    case MigrationError::Kind::archive:
        return L10n::tr("打包或解包失败");
    case MigrationError::Kind::notABackup:
        return L10n::tr("这不是Corvane的备份文件");
    }
    return {};
}

// symlink_status looks at the link itself, so a symbolic link to a file does not count. A missing
// path or an error gives false as well.
bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// --- export

std::string hostName() {
    std::array<char, 256> name{};
    // One byte is held back so that the zeroed array still ends in a zero when the name fills the
    // rest.
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

// Import checks only that this entry exists and does not read its values. The replace handler
// matters for the host name: if it were not valid UTF-8, dump would otherwise throw.
std::string manifestDocument() {
    const Json manifest{{"format", 1},
                        {"createdAt", InternetDate::format(std::chrono::system_clock::now())},
                        {"host", hostName()}};
    return manifest.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The "audio" folder and the recordings in it, by name.
std::vector<Entry> recordingEntries(const fs::path& audio) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entries(audio, error); !error && entries != fs::directory_iterator();
         entries.increment(error))
        if (isRegularFile(entries->path())) files.push_back(entries->path());
    // A failed open and a failed step both end the loop quietly, so the error is checked here.
    // Without this, a partly listed folder would be exported as if it were complete.
    if (error) throw std::system_error(error, "list " + audio.string());
    // Directory order is unspecified; sorting makes the order in the archive repeatable.
    std::sort(files.begin(), files.end());
    std::vector<Entry> recordings{Entry::folder(BackupArchive::recordingsFolder)};
    for (const fs::path& file : files)
        recordings.push_back(Entry::file(std::string(BackupArchive::recordingsFolder) + "/" + file.filename().string(),
                                         file));
    return recordings;
}

// --- import

// Copies one recording in under its name unless the history already has that name. Throws
// std::system_error.
void addRecording(const fs::path& source, const fs::path& target) {
    // O_NOFOLLOW makes the open fail on a symbolic link instead of copying what it points to.
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (input < 0) throw std::system_error(errno, std::generic_category(), "open " + source.string());
    try {
        // The bytes go to a temporary file, and the target name is taken only by the commit at the
        // end, so a failed read or write leaves no partial recording under that name.
        Files::Replacement copy(target);
        std::array<char, 1 << 16> chunk;
        for (;;) {
            const ssize_t count = ::read(input, chunk.data(), chunk.size());
            // A signal interrupted the read before it delivered any bytes, so trying again loses
            // nothing.
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw std::system_error(errno, std::generic_category(), "read " + source.string());
            if (count == 0) break;
            Files::writeAll(copy.descriptor(), std::string_view(chunk.data(), static_cast<size_t>(count)),
                            copy.temporaryPath());
        }
        // Reached only after read has returned 0 at the end of the file. A recording that took
        // this name after the check in addRecordings is kept.
        copy.commitIfAbsent();
    } catch (...) {
        ::close(input);
        // The descriptor is a plain int that no destructor closes, so this path closes it as well
        // as the normal one.
        throw;
    }
    ::close(input);
}

// The unpacked recordings (only "<id>.wav" files reach the folder) that the history lacks; gives how many
// could not be copied.
std::int64_t addRecordings(const fs::path& unpacked, const fs::path& audio) {
    std::int64_t failed = 0;
    std::error_code error;
    // A backup made without recordings has no such folder. The iterator then starts at its end
    // with `error` set, the loop is skipped and the result is 0.
    for (fs::directory_iterator entries(unpacked, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        const fs::path target = audio / entries->path().filename();
        std::error_code ignored;
        // Even a dangling link counts as present here. A name already taken is skipped and is not
        // a failure.
        if (fs::exists(fs::symlink_status(target, ignored))) continue;
        try {
            addRecording(entries->path(), target);
        } catch (const std::exception& failure) {
            // A recording that cannot be copied is left out; the summary says how many were.
            Log::info(std::string("backup import: a recording was not copied: ") + failure.what());
            ++failed;
        }
    }
    return failed;
}

// Re-adds the entries of one backed-up memory file through `add` and counts them in `summary`. A file that
// is there but cannot be read or merged marks the habits as failed.
template <typename Add>
void addHabits(const fs::path& file, Summary& summary, Add add) {
    // A backup need not hold this file, so its absence does not set habitsFailed.
    if (!isRegularFile(file)) return;
    try {
        auto entries = CorrectionMemory::read(file);
        if (!entries) throw std::runtime_error("unreadable " + file.filename().string());
        for (const Correction& entry : *entries) add(entry);
        // Counts the entries handed over, which can exceed those kept: the memory turns down some
        // pairs and lets others replace a stored one.
        summary.habits += static_cast<std::int64_t>(entries->size());
    } catch (const std::exception& failure) {
        Log::info(std::string("backup import: habits not taken over: ") + failure.what());
        summary.habitsFailed = true;
    }
}

// Takes the backup's settings over the current ones, keeping what belongs to this machine and its
// services, and adds the backup's dictionary terms and excluded applications. Returns the terms added.
std::int64_t takeOver(TarvishSettings& settings, const TarvishSettings& backup) {
    // Starting from the backup means that a field not restored below takes the backup's value. A
    // new setting that belongs to this machine has to be added to the assignments here.
    TarvishSettings merged = backup;
    merged.microphoneUID = settings.microphoneUID;
    merged.provider = settings.provider;
    merged.proxyURL = settings.proxyURL;
    merged.llmVendor = settings.llmVendor;
    merged.llmModel = settings.llmModel;
    merged.llmBaseURL = settings.llmBaseURL;
    merged.sendContext = settings.sendContext;
    merged.hasOnboarded = settings.hasOnboarded;

    // Current terms stay first, in their order. With terms A and B here and B, C, C in the backup,
    // all with distinct keys, insert refuses B and the second C, so C is appended once and 1 is
    // returned.
    merged.dictionary = settings.dictionary;
    std::set<std::string> known;
    for (const std::string& term : merged.dictionary) known.insert(DictionaryTerm::key(term));
    std::int64_t added = 0;
    for (const std::string& term : backup.dictionary) {
        if (DictionaryTerm::holdsLineBreak(term) || !known.insert(DictionaryTerm::key(term)).second) continue;
        merged.dictionary.push_back(term);
        ++added;
    }

    // `merged` still holds the backup's list. Clearing it puts the current applications first and
    // then those only the backup has.
    merged.contextExcluded.clear();
    std::set<std::string> excluded;
    // as_const gives both pointers the same type, which a braced list in a range-based for needs.
    for (const std::vector<std::string>* list : {&std::as_const(settings.contextExcluded), &backup.contextExcluded})
        for (const std::string& identifier : *list)
            if (excluded.insert(identifier).second) merged.contextExcluded.push_back(identifier);

    // Assigned last because the steps above still read the current values; an exception before
    // this leaves them unchanged.
    settings = std::move(merged);
    return added;
}

} // namespace

std::int64_t mergeSettings(TarvishSettings& settings, const Json& backup) {
    // A field the backup does not hold keeps its value.
    Json whole = settings.toJSON();
    // update needs JSON objects and throws otherwise; importBackupData passes on nothing else. It
    // replaces whole top-level fields, so a nested object in the backup is not merged with the
    // current one.
    whole.update(backup);
    return takeOver(settings, TarvishSettings::fromJSON(whole));
}

MigrationError::MigrationError(Kind kind) : UserFacingError(describe(kind)), kind_(kind) {}

void exportBackup(const fs::path& destination, const TarvishSettings& settings, HistoryStore& history,
                  const fs::path& supportDir, bool includeAudio) {
    // Must outlive the call to BackupArchive::write, because the database entry holds only a path
    // into this folder.
    ScratchFolder scratch("corvane-export-");
    const fs::path database = scratch / BackupArchive::historyDatabase;
    history.exportDatabase(database);

    std::vector<Entry> entries{Entry::file(BackupArchive::historyDatabase, database)};
    const fs::path audio = history.directory() / "audio";
    std::error_code error;
    // A history without an audio folder is exported without recordings, and the error_code
    // overload keeps this check from throwing.
    if (includeAudio && fs::is_directory(audio, error))
        for (Entry& recording : recordingEntries(audio)) entries.push_back(std::move(recording));
    for (const char* memory : {BackupArchive::corrections, BackupArchive::liked})
        if (isRegularFile(supportDir / memory)) entries.push_back(Entry::file(memory, supportDir / memory));
    entries.push_back(Entry::bytes(BackupArchive::settings,
                                   settings.toJSON().dump(-1, ' ', false, Json::error_handler_t::replace)));
    entries.push_back(Entry::bytes(BackupArchive::manifest, manifestDocument()));

    // Only archive failures change type here. A std::system_error, such as from a recording that
    // cannot be read, reaches the caller as it is.
    try {
        BackupArchive::write(destination, entries);
    } catch (const BackupArchive::Failure& failure) {
        Log::info(std::string("backup export failed: ") + failure.what());
        throw MigrationError(MigrationError::Kind::archive);
    }
}

Summary importBackup(const fs::path& archive, TarvishSettings& settings, HistoryStore& history,
                     CorrectionMemory& corrections, const fs::path& /*supportDir*/) {
    ImportedBackup imported = importBackupData(archive, history, corrections);
    // Merged last, so an import that throws leaves the settings as they were.
    if (imported.settings) imported.summary.termsAdded = mergeSettings(settings, *imported.settings);
    return imported.summary;
}

ImportedBackup importBackupData(const fs::path& archive, HistoryStore& history, CorrectionMemory& corrections) {
    ScratchFolder scratch("corvane-import-");
    try {
        BackupArchive::unpack(archive, scratch.path());
    } catch (const BackupArchive::Failure& failure) {
        // The detailed reason goes to the log; the error thrown next carries only the general text
        // for its kind.
        Log::info(std::string("backup import refused: ") + failure.what());
        throw MigrationError(MigrationError::Kind::archive);
    }
    // Either manifest name will do. An intact zip with neither is reported as not a backup, apart
    // from an archive that failed to unpack.
    if (!isRegularFile(scratch / BackupArchive::manifest) && !isRegularFile(scratch / BackupArchive::earlierManifest))
        throw MigrationError(MigrationError::Kind::notABackup);

    ImportedBackup imported;
    Summary& summary = imported.summary;
    // Runs before the recordings are copied, so if importDatabase throws, no audio has been added
    // yet.
    if (isRegularFile(scratch / BackupArchive::historyDatabase))
        summary.historyAdded = history.importDatabase(scratch / BackupArchive::historyDatabase);
    summary.recordingsFailed = addRecordings(scratch / BackupArchive::recordingsFolder, history.directory() / "audio");

    // add stamps the current time, so the backup's dates are not kept and its entries become the
    // newest, in file order. With 50 stored corrections and 20 different ones in the backup, the
    // capacity of 60 drops the 10 oldest.
    addHabits(scratch / BackupArchive::corrections, summary,
              [&](const Correction& entry) { corrections.add(entry.before, entry.after); });
    addHabits(scratch / BackupArchive::liked, summary,
              [&](const Correction& entry) { corrections.like(entry.before, entry.after); });

    if (isRegularFile(scratch / BackupArchive::settings)) {
        const auto text = Files::read(scratch / BackupArchive::settings);
        // Text that cannot be read becomes null and broken JSON a discarded value. Neither is an
        // object, so the one test below catches both.
        const Json document = text ? Json::parse(*text, nullptr, false) : Json();
        if (document.is_object()) {
            imported.settings = document;
        } else {
            Log::info("backup import: the settings document could not be read");
            summary.settingsFailed = true;
        }
    }
    return imported;
}

} // namespace tarvish::DataMigration
