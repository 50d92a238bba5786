/*
 * Supplies the texts of the storage rows from what AppModel has measured, and runs one cleaning
 * pass at a time. appeared() asks for new measurements, while figures() only formats the latest
 * ones. cleanNow() works through cleaning_ and note_, telling onChange at the start and at the end
 * of the pass.
 */
#include "Tarvish/Settings/StorageUsageRowModel.h"

#include "Tarvish/App/AppModel.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

StorageUsageRowModel::StorageUsageRowModel(AppModel& app)
    : app_(app) {}

// The callback of a cleaning pass captures this, so the lifetime guarding it is ended here.
StorageUsageRowModel::~StorageUsageRowModel() { lifetime_.end(); }

void StorageUsageRowModel::appeared() { app_.refreshStorageUsage(); }

std::optional<std::vector<std::string>> StorageUsageRowModel::figures() const {
    const auto& usage = app_.storage();
    if (!usage) return std::nullopt;
    return std::vector<std::string>{
        L10n::tr("文字历史 %@（%lld 条）", formatByteCount(usage->history.databaseBytes),
                 static_cast<std::int64_t>(usage->history.entries)),
        L10n::tr("录音 %@（%lld 个）", formatByteCount(usage->history.audioBytes),
                 static_cast<std::int64_t>(usage->history.audioFiles)),
        L10n::tr("语音模型 %@ · 日志 %@", formatByteCount(usage->modelsBytes), formatByteCount(usage->logsBytes)),
    };
}

std::string StorageUsageRowModel::cleanTitle() const { return cleaning_ ? L10n::tr("清理中…") : L10n::tr("立即清理"); }

void StorageUsageRowModel::cleanNow() {
    if (cleaning_) return;
    cleaning_ = true;
    note_.reset();
    if (onChange) onChange();
    app_.maintainStorage("manual", true, lifetime_.guard([this](std::optional<HistoryMaintenanceReport> report) {
        cleaning_ = false;
        // A pass that ends without a report leaves the note empty, as it was reset at the start.
        if (report) note_ = note(*report);
        if (onChange) onChange();
    }));
}

std::string StorageUsageRowModel::note(const HistoryMaintenanceReport& report) {
    const std::int64_t entries = report.entriesDeleted;
    // Orphan files count as recordings: 0 entries, 2 recordings and 3 orphans are reported as 0
    // and 5, not as nothing to clean.
    const std::int64_t recordings = report.audioDeleted + report.orphanFilesDeleted;
    if (entries + recordings != 0)
        return L10n::tr("已删除 %lld 条过期历史、%lld 个录音，释放 %@", entries, recordings,
                        formatByteCount(report.bytesFreed));
    // Compaction is mentioned only when it ran: a pass whose compaction failed compacted nothing.
    return report.vacuumed ? L10n::tr("没有需要清理的内容，已压缩数据库") : L10n::tr("没有需要清理的内容");
}

} // namespace tarvish
