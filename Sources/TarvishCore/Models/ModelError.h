#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <cstdint>
#include <string>

namespace tarvish {

// The model store's failures. The description is the localised sentence the interface shows; `detail`
// is an English note for the log (what exactly was refused), empty when the case says it all.
class ModelError : public UserFacingError {
public:
    enum class Case { http, checksum, diskFull, extract, listing, unavailable };

    static ModelError http(int status, const std::string& fileName);
    static ModelError checksum(const std::string& fileName);
    static ModelError diskFull(std::int64_t needed, std::int64_t available);
    static ModelError extract(const std::string& detail = {});
    static ModelError listing(const std::string& detail = {});
    // This build was configured without the model's download location or digests.
    static ModelError unavailable();

    Case kind() const { return case_; }
    int status() const { return status_; }
    const std::string& fileName() const { return fileName_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t available() const { return available_; }
    const std::string& detail() const { return detail_; }

    // Case and values, for log lines: for example `http(404, "a.onnx")`.
    std::string debugDescription() const;

    bool operator==(const ModelError& other) const;

private:
    ModelError(Case kind, const std::string& description);

    Case case_;
    int status_ = 0;
    std::string fileName_;
    std::int64_t needed_ = 0;
    std::int64_t available_ = 0;
    std::string detail_;
};

// The partial file has been emptied: the next attempt starts at byte 0. Worth another attempt.
struct RestartDownload : std::exception {
    const char* what() const noexcept override { return "RestartDownload"; }
};

// A byte count as a file size in decimal units, in the interface language: "999 字节", "150 KB",
// "1.5 MB", "2.05 GB". Every size the interface shows comes from here.
std::string formatByteCount(std::int64_t bytes);

} // namespace tarvish
