#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// The backup's zip file: its entries, writing it, and unpacking it safely. A backup comes from outside,
// so unpacking writes nothing but the entries a backup holds, each into its own place in a fresh folder.
namespace tarvish::BackupArchive {

// The entries of a backup, all at the archive's top level but the recordings.
inline constexpr const char* historyDatabase = "history.sqlite";
inline constexpr const char* recordingsFolder = "audio"; // "audio/<id>.wav", as the history keeps them
inline constexpr const char* corrections = "corrections.json";
inline constexpr const char* liked = "liked.json";
inline constexpr const char* settings = "settings.json";
inline constexpr const char* manifest = "corvane-backup.json";
inline constexpr const char* earlierManifest = "tarvish-backup.json";

// Bounds on what unpacking writes, checked on the sizes the archive declares before anything is
// written and again on the bytes really unpacked (an archive's own size fields are not trusted).
inline constexpr std::uint64_t documentLimit = 16ull << 20;  // each JSON entry
inline constexpr std::uint64_t databaseLimit = 4ull << 30;   // the history database
inline constexpr std::uint64_t recordingLimit = 256ull << 20; // each recording (over two hours)
inline constexpr std::uint64_t totalLimit = 64ull << 30;     // everything together
inline constexpr std::uint64_t entryLimit = 2'000'000;       // entries in the archive, skipped ones included

// A failure of writing or unpacking, or an archive refused as unsafe; the text says why, for the log.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One entry to write.
struct Entry {
    std::string name;
    std::variant<std::monostate, std::filesystem::path, std::string> content; // a folder, a file's content, bytes

    static Entry folder(std::string name) { return {std::move(name), std::monostate{}}; }
    static Entry file(std::string name, std::filesystem::path source) { return {std::move(name), std::move(source)}; }
    static Entry bytes(std::string name, std::string content) { return {std::move(name), std::move(content)}; }
};

// Writes a zip of `entries`, in order, to `destination` (mode 0600). The archive is made beside the
// destination and takes its place only once complete, so a failure leaves the destination as it was.
// Throws Failure, or std::system_error when a file to be archived cannot be read or the new file made.
void write(const std::filesystem::path& destination, const std::vector<Entry>& entries);

// Unpacks the backup entries of `archive` into `folder` (an empty folder of the caller's), after which
// the caller may trust the names and sizes of what is there. Other regular files and folders are
// skipped. The whole archive is refused (Failure) when it is not a complete, intact zip file, or when
// any entry is absolute, has a "." or ".." component, is a link or anything but a file or folder,
// appears twice, goes beyond the limits above, or is a history database that does not begin as an
// SQLite file does (refused on its first bytes); and before anything is written when the sizes it
// declares do not fit in the free space of `folder`.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);

} // namespace tarvish::BackupArchive
