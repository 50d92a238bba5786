// Keeping the history within the user's retention, trimming the log folder and measuring both, and the
// state of the backup action that runs.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Platform/SystemEvents.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

namespace tarvish {

namespace {

// Handed to each maintenance pass together with the time the pass began.
constexpr double orphanGrace = 600;
constexpr std::int64_t logFolderLimit = 10'000'000;
constexpr double logAgeLimitDays = 30;

std::string reportLine(const std::string& reason, const HistoryStore::MaintenanceReport& report) {
    return fmt::format("storage ({}): {} entries, {} recordings, {} orphan files removed, {} missing refs cleared, "
                       "{} MB freed{}",
                       reason, report.entriesDeleted, report.audioDeleted, report.orphanFilesDeleted,
                       report.missingAudioCleared, report.bytesFreed / 1'000'000, report.vacuumed ? ", vacuumed" : "");
}

} // namespace

// At most one pass runs at a time. While one runs, an unforced request is dropped and its callback
// gets nullopt before this call returns; a forced one waits in the queue.
void AppModel::maintainStorage(const std::string& reason, bool force,
                               std::function<void(std::optional<MaintenanceReport>)> done) {
    if (maintaining_) {
        // A forced pass follows the deletion of history text, which must really leave the file.
        if (force)
            queuedMaintenance_.push_back({reason, std::move(done)});
        else if (done)
            done(std::nullopt);
        return;
    }
    runMaintenance(reason, force, std::move(done));
}

void AppModel::runMaintenance(const std::string& reason, bool force,
                              std::function<void(std::optional<MaintenanceReport>)> done) {
    maintaining_ = true;
    // Retention and time are taken here, so the worker reads no model state, and history and logs
    // are judged by the same moment.
    const HistoryStore::Retention retention = settings_.retention();
    const auto now = environment_.clock.now();
    offMain([this, history = history_, logFolder = environment_.logFolder, retention, now, force, reason,
             done]() -> Done {
        const MaintenanceReport report = history->maintain(retention, now, orphanGrace, force);
        Log::trimDirectory(logFolder, logFolderLimit, logAgeLimitDays, now);
        return [this, report, reason, done] {
            if (report.changedAnything()) {
                Log::info(reportLine(reason, report));
                if (report.entriesDeleted > 0) refreshLastResult();
            }
            // Measured after the deletions, so the figures show their effect. The flag falls
            // before `done` runs, so a callback may start a new pass at once; finishMaintenance
            // then leaves the queue to the end of that pass.
            refreshStorageUsage([this, report, done] {
                maintaining_ = false;
                if (done) done(report);
                finishMaintenance();
            });
        };
    });
}

// Starts one waiting pass, the oldest. The others wait until that pass ends here in turn, so three
// queued requests run one after another.
void AppModel::finishMaintenance() {
    if (maintaining_ || queuedMaintenance_.empty()) return;
    QueuedMaintenance next = std::move(queuedMaintenance_.front());
    queuedMaintenance_.erase(queuedMaintenance_.begin());
    // The queue holds forced requests only, hence the fixed true.
    runMaintenance(next.reason, true, std::move(next.done));
}

// Both triggers are unforced, so one that falls into a running pass is skipped.
void AppModel::startStorageMaintenance() {
    storageTimer_ = environment_.clock.schedule(std::chrono::seconds(3600), true, environment_.main,
                                                lifetime_.guard([this] { maintainStorage("hourly", false); }));
    if (environment_.wake) environment_.wake->start(lifetime_.guard([this] { maintainStorage("wake", false); }));
}

void AppModel::refreshStorageUsage(Done done) {
    offMain([this, history = history_, modelRoot = models_->root(), logFolder = environment_.logFolder,
             done]() -> Done {
        StorageUsage usage{history->usage(), HistoryStore::directorySize(modelRoot),
                           HistoryStore::directorySize(logFolder)};
        // The new figures are set before `done` runs, so a caller can rely on them there.
        return [this, usage, done] {
            setStorage(usage);
            if (done) done();
        };
    });
}

// `backupBusy_` is both the lock and the progress text. On false the running action keeps its
// text, and the caller must not call endBackup.
bool AppModel::beginBackup(std::string progress) {
    if (backupBusy_) return false;
    backupBusy_ = std::move(progress);
    emit backupChanged();
    return true;
}

// Busy state and note both change before the signal, so a listener sees them together.
void AppModel::endBackup(std::string note) {
    backupBusy_.reset();
    backupNote_ = std::move(note);
    emit backupChanged();
}

} // namespace tarvish
