/*
 * Reads and writes the privacy settings through the application model, and runs the page's slower
 * work: counting the history offer and moving backups out and in. Setters go through edit, which
 * changes a copy of the settings and sets it back whole, so getters ask the application model and
 * only the offer is held here. Offer counts arrive by callback, and a generation number drops the
 * late ones. A backup action has two steps: the work runs in the background and returns a closure,
 * which then runs on the main thread and gives the note for endBackup.
 */
#include "Tarvish/Settings/PrivacyTabModel.h"

#include "Tarvish/App/AppModel.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/DataMigration.h"
#include "TarvishCore/Support/ISO8601.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>

namespace tarvish {

namespace {

// "已导入：…", followed by what the backup held but could not be taken over.
std::string importNote(const DataMigration::Summary& summary) {
    // The number of new terms is right only after the settings were merged, so the note is built
    // last.
    std::string note = L10n::tr("已导入：%lld 条历史、%lld 个新词条、%lld 条习惯", summary.historyAdded,
                                summary.termsAdded, summary.habits);
    // With failures, the failed kinds are joined into one clause: two recordings and the settings
    // give "2 个录音、设置和词典" in the untranslated text.
    if (!summary.failedAnything()) return note;
    std::vector<std::string> failed;
    if (summary.recordingsFailed > 0) failed.push_back(L10n::tr("%lld 个录音", summary.recordingsFailed));
    // Habits and settings fail as a whole, so they are flags and carry no number.
    if (summary.habitsFailed) failed.push_back(L10n::tr("习惯"));
    if (summary.settingsFailed) failed.push_back(L10n::tr("设置和词典"));
    std::string parts;
    for (const std::string& part : failed) parts += (parts.empty() ? "" : L10n::tr("、")) + part;
    return note + L10n::tr("；没能导入：%@", parts);
}

} // namespace

PrivacyTabModel::PrivacyTabModel(AppModel& app, Services services)
    : app_(app), services_(std::move(services)) {
    // The offer counts entries of the history: once read, it is counted again whenever the history's
    // figures are measured, after a dictation, a clearing, an import or a maintenance pass.
    QObject::connect(&app_, &AppModel::storageChanged, &connections_, [this] {
        // Before the first read nothing shows the offer, so the signal starts no count.
        if (offerRead_) readHistoryOffer();
    });
}

// The body runs before the members are destroyed, so the guard on the offer callback ends while
// they still exist. Backup work does not depend on it, as it never captures this object.
PrivacyTabModel::~PrivacyTabModel() { lifetime_.end(); }

// The copy is taken at the moment of the edit, so fields that `change` leaves alone keep their
// current values.
void PrivacyTabModel::edit(const std::function<void(TarvishSettings&)>& change) {
    TarvishSettings next = app_.settings();
    change(next);
    app_.setSettings(next);
}

void PrivacyTabModel::changed() const {
    if (onChange) onChange();
}

void PrivacyTabModel::readHistoryOffer() {
    // Set before the answer is there, so that a storage change during the first count already
    // starts a newer one.
    offerRead_ = true;
    const std::uint64_t generation = ++offerGeneration_;
    app_.readHistoryOffer(lifetime_.guard([this, generation](std::optional<int> offer) {
        // With reads 1 and 2 under way the counter stands at 2: answer 1 is dropped whether it
        // comes before or after answer 2.
        if (offerGeneration_ != generation) return;
        historyOffer_ = offer;
        changed();
    }));
}

bool PrivacyTabModel::sendContext() const { return app_.settings().sendContext; }
void PrivacyTabModel::setSendContext(bool on) {
    edit([on](TarvishSettings& s) { s.sendContext = on; });
}

std::vector<PrivacyTabModel::Application> PrivacyTabModel::runningApps() const {
    std::vector<Application> apps;
    for (const RunningApplication& running : services_.runningApplications()) {
        // Exclusions are stored by identifier, so an application without one could not be
        // excluded.
        if (!running.identifier || *running.identifier == services_.ownIdentifier) continue;
        // The desktop entry's name wins, then the name the running application reports. Should the
        // chosen name be empty, the identifier stands in, so a row never has a blank label.
        const std::string name = services_.displayName(*running.identifier).value_or(running.name);
        apps.push_back({*running.identifier, name.empty() ? *running.identifier : name});
    }
    // Plain code-point order, not the locale's: upper-case Latin letters come before lower-case ones.
    std::stable_sort(apps.begin(), apps.end(), [](const Application& a, const Application& b) { return a.name < b.name; });
    return apps;
}

// Built from the stored list, not from what runs, so an application that is closed or has no
// desktop entry can still be seen and taken off the list.
std::vector<PrivacyTabModel::Application> PrivacyTabModel::excluded() const {
    std::vector<Application> rows;
    for (const std::string& identifier : app_.settings().contextExcluded)
        rows.push_back({identifier, services_.displayName(identifier).value_or(identifier)});
    return rows;
}

void PrivacyTabModel::exclude(const std::string& identifier) {
    const auto& list = app_.settings().contextExcluded;
    // A second exclusion of the same identifier leaves the list as it is and writes no settings.
    if (std::find(list.begin(), list.end(), identifier) != list.end()) return;
    edit([&identifier](TarvishSettings& s) { s.contextExcluded.push_back(identifier); });
}

void PrivacyTabModel::include(const std::string& identifier) {
    // Removes all equal entries; an identifier that is not in the list changes nothing in it.
    edit([&identifier](TarvishSettings& s) { std::erase(s.contextExcluded, identifier); });
}

bool PrivacyTabModel::learnFromEdits() const { return app_.settings().learnFromEdits; }
void PrivacyTabModel::setLearnFromEdits(bool on) {
    edit([on](TarvishSettings& s) { s.learnFromEdits = on; });
}
bool PrivacyTabModel::learnByReadingScreen() const { return app_.settings().learnByReadingScreen; }
void PrivacyTabModel::setLearnByReadingScreen(bool on) {
    edit([on](TarvishSettings& s) { s.learnByReadingScreen = on; });
}

std::vector<std::string> PrivacyTabModel::historyOfferLines() const {
    // Empty both before the first answer and when the application model has nothing to offer, so a
    // caller must check before it takes the two lines.
    if (!historyOffer_) return {};
    return {L10n::tr("也从历史里已有的 %lld 条听写中学习？", static_cast<std::int64_t>(*historyOffer_)),
            L10n::tr("会把这些听写的文字分批发给 %@，找出你常说的人名、产品名和术语，只发这一次。不选就只从以后的听写里学。",
                     app_.cleanupServiceName())};
}

void PrivacyTabModel::answerHistoryOffer(bool learn) {
    app_.answerHistoryOffer(learn);
    // The held offer is not cleared here: it stays until the new read answers, and onChange then
    // tells the view.
    readHistoryOffer();
}

std::vector<PrivacyTabModel::RetentionChoice> PrivacyTabModel::historyChoices() {
    // Zero and no value are opposites here: 0 days keeps no history, an absent value keeps it for
    // good.
    return {{L10n::tr("不保存"), 0}, {L10n::tr("7 天"), 7}, {L10n::tr("30 天"), 30}, {L10n::tr("永久"), std::nullopt}};
}
std::vector<PrivacyTabModel::RetentionChoice> PrivacyTabModel::audioDayChoices() {
    // An absent value ties the recordings to the text history and sets no age of their own.
    return {{L10n::tr("1 天"), 1}, {L10n::tr("7 天"), 7}, {L10n::tr("30 天"), 30},
            {L10n::tr("和文字历史一样久"), std::nullopt}};
}
std::vector<PrivacyTabModel::RetentionChoice> PrivacyTabModel::audioCapChoices() {
    // Megabytes of 1,000,000 bytes: "1 GB" is 1000 of them.
    return {{L10n::tr("200 MB"), 200}, {L10n::tr("500 MB"), 500}, {L10n::tr("1 GB"), 1000}, {L10n::tr("5 GB"), 5000},
            {L10n::tr("不限制"), std::nullopt}};
}

std::optional<std::int64_t> PrivacyTabModel::historyDays() const { return app_.settings().historyDays; }
void PrivacyTabModel::setHistoryDays(std::optional<std::int64_t> days) {
    edit([days](TarvishSettings& s) { s.historyDays = days; });
}
// Only an absent value warns; 0 days is a value and does not.
bool PrivacyTabModel::showsForeverWarning() const { return !historyDays(); }
bool PrivacyTabModel::keepAudio() const { return app_.settings().keepAudio; }
void PrivacyTabModel::setKeepAudio(bool on) {
    edit([on](TarvishSettings& s) { s.keepAudio = on; });
}
std::optional<std::int64_t> PrivacyTabModel::audioDays() const { return app_.settings().audioDays; }
void PrivacyTabModel::setAudioDays(std::optional<std::int64_t> days) {
    edit([days](TarvishSettings& s) { s.audioDays = days; });
}
std::optional<std::int64_t> PrivacyTabModel::audioCapMB() const { return app_.settings().audioCapMB; }
void PrivacyTabModel::setAudioCapMB(std::optional<std::int64_t> megabytes) {
    edit([megabytes](TarvishSettings& s) { s.audioCapMB = megabytes; });
}

void PrivacyTabModel::clearAllHistory() {
    // The deletion comes first, so that the new offer count and the maintenance pass work on the
    // emptied history.
    app_.history().deleteAll();
    if (offerRead_) readHistoryOffer(); // counted behind the clearing
    // The last result is a history item too and would otherwise outlive the deleted rows.
    app_.setLastResult(std::nullopt);
    app_.maintainStorage("clear all", true);
}

std::int64_t PrivacyTabModel::habitsCount() const {
    // Corrections and liked entries count together, the same two kinds the button's title sums up:
    // 3 and 2 show as 5.
    return static_cast<std::int64_t>(app_.corrections().all().size() + app_.corrections().allLiked().size());
}

std::string PrivacyTabModel::clearHabitsTitle() const {
    return L10n::tr("清空从我的修改中学到的习惯（%lld 条）", habitsCount());
}

void PrivacyTabModel::clearHabits() {
    app_.corrections().clear();
    // Habits are not part of the settings, so no edit announces the change and the signal is sent
    // by hand.
    emit app_.changed();
}

std::string PrivacyTabModel::backupFileName(std::chrono::system_clock::time_point now) {
    // The first ten characters of an ISO 8601 time are the date, YYYY-MM-DD; the time of day stays
    // out of the file name.
    return L10n::tr("Corvane数据 %@.corvanebackup", ISO8601::format(now).substr(0, 10));
}

const std::optional<std::string>& PrivacyTabModel::busy() const { return app_.backupBusy(); }
const std::optional<std::string>& PrivacyTabModel::migrationNote() const { return app_.backupNote(); }

void PrivacyTabModel::runBackup(std::string progress, std::function<std::function<std::string()>()> work) {
    // A refusal means that another backup action holds the slot; `work` is then dropped without
    // having run.
    if (!app_.beginBackup(std::move(progress))) return;
    MainThreadExecutor& main = services_.main;
    // Captures the application model and the executor but not this object, since the page may
    // close first; those two must outlive the work. `work` has to catch its own failures, because
    // endBackup is reached only through the closure it returns.
    services_.background([&app = app_, &main, work = std::move(work)] {
        // The work's result is finished on the main thread: it may write the model.
        std::function<std::string()> finish = work();
        main.post([&app, finish = std::move(finish)] { app.endBackup(finish()); });
    });
}

void PrivacyTabModel::exportTo(const std::filesystem::path& file) {
    // Copied on the main thread, so edits made during the export do not reach the backup.
    const TarvishSettings settings = app_.settings();
    const std::filesystem::path support = app_.supportDir();
    // The work may outlast the model when the application quits meanwhile: it holds what it reads.
    runBackup(L10n::tr("正在导出…"),
              [file, settings, history = app_.sharedHistory(), support]() -> std::function<std::string()> {
                  try {
                      // Whether recordings go into the backup follows the keep-audio setting as it
                      // was when the export started.
                      DataMigration::exportBackup(file, settings, *history, support, settings.keepAudio);
                      Log::info("backup exported");
                      // The note names the file without its folder, and is put into words on the
                      // main thread.
                      return [name = file.filename().string()] { return L10n::tr("已导出到 %@", name); };
                  } catch (const std::exception& error) {
                      Log::info(std::string("backup export failed: ") + error.what());
                      return [reason = std::string(error.what())] { return L10n::tr("导出失败：%@", reason); };
                  }
              });
}

void PrivacyTabModel::importFrom(const std::filesystem::path& file) {
    // A reference of its own lets the closures reach the application model without capturing this
    // object.
    AppModel& app = app_;
    runBackup(L10n::tr("正在导入…"),
              [file, history = app_.sharedHistory(), corrections = app_.sharedCorrections(),
               &app]() -> std::function<std::string()> {
                  try {
                      // History and habits are written here, in the background; the settings are
                      // only read from the file and wait in `imported` for the main thread.
                      DataMigration::ImportedBackup imported =
                          DataMigration::importBackupData(file, *history, *corrections);
                      Log::info("backup imported");
                      // Mutable because the merge below writes the number of added terms into the
                      // captured summary.
                      return [imported = std::move(imported), &app, history]() mutable {
                          // Merged into the settings as they are now: a change made while the import ran stays.
                          DataMigration::Summary& summary = imported.summary;
                          // A backup that yielded no settings leaves the present ones untouched.
                          if (imported.settings) {
                              TarvishSettings settings = app.settings();
                              summary.termsAdded = DataMigration::mergeSettings(settings, *imported.settings);
                              app.setSettings(settings);
                          }
                          // Imported rows may be newer than the last result shown, so it is taken
                          // from the history again; an empty history clears it.
                          const auto newest = history->recent(1);
                          app.setLastResult(newest.empty() ? std::nullopt : std::optional<HistoryItem>(newest.front()));
                          return importNote(summary);
                      };
                  } catch (const std::exception& error) {
                      Log::info(std::string("backup import failed: ") + error.what());
                      return [reason = std::string(error.what())] { return L10n::tr("导入失败：%@", reason); };
                  }
              });
}

} // namespace tarvish
