/*
 * Builds the model store's errors and the texts that go with them. Each factory makes a localised
 * sentence for the interface and fills only the fields its case uses, leaving the others at their
 * defaults. Log lines take a separate, unlocalised form from the same fields. Byte counts shown in
 * a sentence pass through the size formatter at the end.
 */
#include "TarvishCore/Models/ModelError.h"

#include "TarvishCore/Support/Localization.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tarvish {

ModelError::ModelError(Case kind, const std::string& description) : UserFacingError(description), case_(kind) {}

ModelError ModelError::http(int status, const std::string& fileName) {
    ModelError error(Case::http, L10n::tr("下载 %@ 失败（HTTP %lld）", fileName, std::int64_t{status}));
    error.status_ = status;
    error.fileName_ = fileName;
    return error;
}

ModelError ModelError::checksum(const std::string& fileName) {
    ModelError error(Case::checksum, L10n::tr("%@ 校验失败，已删除，请重试", fileName));
    error.fileName_ = fileName;
    return error;
}

ModelError ModelError::diskFull(std::int64_t needed, std::int64_t available) {
    // Only the sentence clamps a negative capacity to 0; the field keeps the value as given.
    ModelError error(Case::diskFull,
                     L10n::tr("磁盘空间不够：需要约 %@ 可用空间，现在只剩 %@。清理一些空间后再试。",
                              formatByteCount(needed), formatByteCount(std::max<std::int64_t>(available, 0))));
    error.needed_ = needed;
    error.available_ = available;
    return error;
}

ModelError ModelError::extract(const std::string& detail) {
    ModelError error(Case::extract, L10n::tr("解压模型失败"));
    // Kept out of the sentence; it surfaces through `debugDescription`.
    error.detail_ = detail;
    return error;
}

ModelError ModelError::listing(const std::string& detail) {
    ModelError error(Case::listing, L10n::tr("获取模型文件列表失败"));
    error.detail_ = detail;
    return error;
}

ModelError ModelError::unavailable() { return ModelError(Case::unavailable, L10n::tr("此版本不提供")); }

std::string ModelError::debugDescription() const {
    std::string text;
    switch (case_) {
    case Case::http: text = fmt::format("http({}, \"{}\")", status_, fileName_); break;
    case Case::checksum: text = fmt::format("checksum(\"{}\")", fileName_); break;
    case Case::diskFull: text = fmt::format("diskFull(needed: {}, available: {})", needed_, available_); break;
    case Case::extract: text = "extract"; break;
    case Case::listing: text = "listing"; break;
    case Case::unavailable: text = "unavailable"; break;
    }
    // With a detail this gives, for example, "extract: cannot start the unpacker".
    return detail_.empty() ? text : text + ": " + detail_;
}

// `detail_` is not compared: two extract errors with different reasons are equal.
bool ModelError::operator==(const ModelError& other) const {
    return case_ == other.case_ && status_ == other.status_ && fileName_ == other.fileName_ &&
           needed_ == other.needed_ && available_ == other.available_;
}

std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 1000) return bytes == 1 ? L10n::tr("1 字节") : L10n::tr("%lld 字节", bytes);
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2},
                                                {"PB", 1e15, 2}}};
    const Unit* unit = &units.front();
    // Units ascend, so the last one that fits wins: 1,500,000 passes KB and MB and stops short of
    // GB.
    for (const Unit& candidate : units)
        if (static_cast<double>(bytes) >= candidate.size) unit = &candidate;
    std::string number = fmt::format("{:.{}f}", static_cast<double>(bytes) / unit->size, unit->decimals);
    // Zeros are trimmed only after a decimal point, or "150" KB would become "15". 2,000,000 bytes
    // go from "2.0" to "2." to "2 MB".
    if (number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
    }
    return number + " " + unit->name;
}

} // namespace tarvish
