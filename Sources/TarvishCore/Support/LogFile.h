#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarvish {

// The log file on disk. Both executables append to the same file, each from its own process, with no
// lock between them: every line reaches the file with one write at its end, so lines of the two
// processes mix only whole. No file stays open between lines.
class LogFile {
public:
    // A file larger than this is moved to the backup before the next line is appended.
    static constexpr std::uintmax_t rotationSize = 2'000'000;

    explicit LogFile(std::filesystem::path file);

    // Rotates when the file has grown too large, then appends the line, creating the file when it is
    // missing. Nothing is reported: a line that cannot be written is dropped.
    void append(std::string_view line) const;

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& backup() const { return backup_; }

    // The single backup beside a log file: "corvane.log" becomes "corvane.1.log".
    static std::filesystem::path backupFor(const std::filesystem::path& file);

private:
    void rotateIfTooLarge() const;

    std::filesystem::path file_;
    std::filesystem::path backup_;
};

} // namespace tarvish
