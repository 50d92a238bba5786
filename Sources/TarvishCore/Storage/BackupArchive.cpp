/*
 * Writes a zip archive from a list of folders, files and byte strings, and unpacks one under fixed
 * limits. Writing streams the entries through one libarchive writer into a replacement for the
 * destination, which is committed only after the archive has been closed. Unpacking reads the
 * archive twice: the first pass compares the declared sizes with the limits and the free space,
 * the second extracts and counts the bytes that really come out. Both passes use the same path
 * check and the same list of known names, so they agree on which files belong to a backup.
 */
#include "TarvishCore/Storage/BackupArchive.h"

#include "TarvishCore/Support/FileDescriptor.h"
#include "TarvishCore/Support/Files.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace tarvish::BackupArchive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunkSize = 1 << 16;

struct WriterRelease {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct ReaderRelease {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct EntryRelease {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using EntryPointer = std::unique_ptr<archive_entry, EntryRelease>;

// Reads errno itself, so it has to be called straight after the failing system call, before
// another call can change the value.
[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The handle must still be alive, since libarchive owns the error text; the text is copied into
// the exception before unwinding frees the handle. Without a detail the message is `what` alone.
[[noreturn]] void fail(archive* handle, const std::string& what) {
    const char* detail = archive_error_string(handle);
    throw Failure(detail ? what + ": " + detail : what);
}

// --- writing

void writeHeader(archive* writer, const std::string& name, mode_t type, mode_t permissions, std::int64_t size,
                 std::time_t modified) {
    EntryPointer entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), permissions);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), modified, 0);
    // Anything but ARCHIVE_OK is a failure here, warnings included, so no entry is written with a
    // header the library had doubts about.
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) fail(writer, "cannot add " + name);
}

void writeData(archive* writer, const std::string& name, const char* bytes, std::size_t count) {
    // A short write counts as a failure as well, because the entry would no longer match the size
    // in its header.
    if (archive_write_data(writer, bytes, count) != static_cast<la_ssize_t>(count)) fail(writer, "cannot add " + name);
}

void writeFolder(archive* writer, std::string name) {
    // The closing slash is how a zip archive marks a folder; it is added only when the name lacks
    // one.
    if (!name.ends_with('/')) name.push_back('/');
    writeHeader(writer, name, AE_IFDIR, 0700, 0, std::time(nullptr));
}

void writeFile(archive* writer, const std::string& name, const fs::path& source) {
    FileDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throwErrno("open " + source.string());
    struct stat info {};
    // Asks the open descriptor and not the path, so the type, size and time belong to the very
    // file that is read below, even if the path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) throwErrno("stat " + source.string());
    if (!S_ISREG(info.st_mode)) throw std::system_error(EINVAL, std::generic_category(), source.string());
    writeHeader(writer, name, AE_IFREG, 0600, info.st_size, info.st_mtime);
    std::array<char, chunkSize> chunk;
    // The header has already promised st_size bytes, so exactly that many are copied. Bytes
    // appended to the file meanwhile are left out, and a file that ends early is an error.
    for (std::int64_t left = info.st_size; left > 0;) {
        const ssize_t count = ::read(file.get(), chunk.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                                                   left, static_cast<std::int64_t>(chunk.size()))));
        // A read interrupted by a signal has moved no data and is simply repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throwErrno("read " + source.string());
        if (count == 0) throw Failure(source.string() + " shrank while it was archived");
        writeData(writer, name, chunk.data(), static_cast<std::size_t>(count));
        left -= count;
    }
}

void writeBytes(archive* writer, const std::string& name, const std::string& bytes) {
    writeHeader(writer, name, AE_IFREG, 0600, static_cast<std::int64_t>(bytes.size()), std::time(nullptr));
    writeData(writer, name, bytes.data(), bytes.size());
}

// --- unpacking

// The zip file at `path` opened for reading through its central directory, the zip file's own list of
// entries (an archive without one is incomplete).
std::unique_ptr<archive, ReaderRelease> openReader(const fs::path& path) {
    std::unique_ptr<archive, ReaderRelease> reader(archive_read_new());
    if (!reader) throw Failure("cannot read archives");
    // The seekable variant starts from the central directory at the end of the file, so an archive
    // cut off in transfer fails to open instead of yielding its first entries.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), chunkSize) != ARCHIVE_OK)
        fail(reader.get(), "not a readable zip archive");
    return reader;
}

// Calls `body` with each entry's header; the entry's data is skipped unless `body` reads it.
void forEachEntry(archive* reader, const std::function<void(archive_entry*)>& body) {
    for (;;) {
        // The header belongs to the reader and is reused for the next entry, so `body` must not
        // keep the pointer.
        archive_entry* header = nullptr;
        const int status = archive_read_next_header(reader, &header);
        if (status == ARCHIVE_EOF) return;
        // A warning still comes with a usable header and the walk goes on; any other status ends
        // it with an exception, so a damaged archive is never taken for a short one.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(reader, "a damaged archive");
        body(header);
    }
}

// The components of an entry's path, refusing any that could lead elsewhere than below the folder.
std::vector<std::string> safeComponents(const char* pathname) {
    // The library gives null when it cannot convert the stored name, so null and empty are refused
    // together.
    if (!pathname || !*pathname) throw Failure("an entry has no readable name");
    std::string path = pathname;
    if (path.front() == '/') throw Failure("an entry has an absolute path");
    // Removes one slash only: "a/b/" gives "a" and "b", while "a/b//" still ends in an empty
    // component and is refused below.
    if (path.ends_with('/')) path.pop_back(); // a folder
    std::vector<std::string> components;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        // Without a further slash the component runs to the end of the path. The whole path is
        // refused for one bad component, as in "a//b" or "a/../b"; nothing is normalised.
        std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..")
            throw Failure("an entry's path leaves its folder");
        components.push_back(std::move(component));
        if (slash == std::string::npos) return components;
        start = slash + 1;
    }
}

// Where a backup entry goes below the folder and how large it may be; nothing for an entry that is not
// part of a backup.
struct Placement {
    fs::path relative;
    std::uint64_t limit;
    // Empty means that the contents are not checked.
    std::string_view signature = {}; // what the entry's first bytes must be
};

// The first bytes of every SQLite database file.
constexpr std::string_view sqliteSignature{"SQLite format 3\0", 16};

bool isRecordingName(const std::string& name) {
    // The length test refuses a bare ".wav", and the last test refuses hidden files such as
    // "._a.wav".
    return name.size() > 4 && name.ends_with(".wav") && name.front() != '.';
}

// The list of what a backup may hold. Names must match exactly, letter case included, and paths of
// three or more components never match. A new kind of backup file needs an entry here, or
// unpacking will pass over it without an error.
std::optional<Placement> placementOf(const std::vector<std::string>& components) {
    if (components.size() == 1) {
        const std::string& name = components[0];
        if (name == historyDatabase) return Placement{name, databaseLimit, sqliteSignature};
        for (const char* document : {corrections, liked, settings, manifest, earlierManifest})
            if (name == document) return Placement{name, documentLimit};
        return std::nullopt;
    }
    if (components.size() == 2 && components[0] == recordingsFolder && isRecordingName(components[1]))
        return Placement{fs::path(recordingsFolder) / components[1], recordingLimit};
    return std::nullopt;
}

// The size an entry's header declares, when it declares one.
std::optional<std::uint64_t> declaredSize(archive_entry* header) {
    if (!archive_entry_size_is_set(header) || archive_entry_size(header) < 0) return std::nullopt;
    return static_cast<std::uint64_t>(archive_entry_size(header));
}

// What the archive's headers declare, checked before a byte is written: a backup that cannot fit is
// refused whole instead of filling the disk and failing part-way. The bytes really unpacked are still
// counted against the limits, since the declarations may lie.
void checkDeclaredSizes(archive* reader, const fs::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) throwErrno("statvfs " + folder.string());
    // Never 0, since the rounding below divides by it.
    const std::uint64_t block = std::max<std::uint64_t>(disk.f_frsize, 1);
    std::uint64_t total = 0, needed = 0;
    forEachEntry(reader, [&](archive_entry* header) {
        const auto placement = placementOf(safeComponents(archive_entry_pathname(header)));
        const auto size = declaredSize(header);
        // Entries outside a backup are not unpacked and take no space, so they do not count; an
        // entry without a declared size is left to the counting in the second pass.
        if (!placement || !size || archive_entry_filetype(header) != AE_IFREG) return;
        // Comes before the addition, so each entry adds a bounded amount to the sum.
        if (*size > placement->limit) throw Failure("an entry is larger than a backup allows");
        total += *size;
        // Rounds up to whole blocks, as files occupy them on disk: with blocks of 4096 bytes, a
        // file of 1 byte needs 4096 and one of 4097 needs 8192.
        needed += (*size + block - 1) / block * block;
        if (total > totalLimit) throw Failure("the archive is larger than a backup allows");
    });
    // Uses the blocks open to ordinary processes, not those the file system reserves for the
    // superuser.
    const std::uint64_t available = static_cast<std::uint64_t>(disk.f_bavail) * block;
    if (needed > available)
        throw Failure("unpacking needs " + std::to_string(needed) + " bytes, " + folder.string() + " has " +
                      std::to_string(available) + " free");
}

// Holds the running totals of one unpacking, so a fresh one is needed for each archive. It owns
// neither the reader nor the folder path, and both must outlive it.
class Unpacker {
public:
    Unpacker(archive* reader, const fs::path& folder) : reader_(reader), folder_(folder) {}

    void entry(archive_entry* header) {
        // Counts folders and ignored entries too, which bounds the work spent on an archive full
        // of things that are not unpacked.
        if (++entries_ > entryLimit) throw Failure("the archive has too many entries");
        const auto components = safeComponents(archive_entry_pathname(header));
        const mode_t type = archive_entry_filetype(header);
        // Comes before the placement test, so a link refuses the archive even under a name that
        // would have been ignored.
        if (archive_entry_hardlink(header) || archive_entry_symlink(header) || (type != AE_IFREG && type != AE_IFDIR))
            throw Failure("an entry is a link or a special file");
        if (type == AE_IFDIR) return; // folders are made as their files need them
        const auto placement = placementOf(components);
        if (!placement) return; // not part of a backup: its data is skipped
        extract(folder_ / placement->relative, *placement);
    }

private:
    // A signature is checked on the first bytes, before any is written: a large entry of anything else
    // costs neither the time nor the disk of unpacking it.
    void extract(const fs::path& target, const Placement& placement) {
        // One level is enough, because a placement has at most one folder above the file. A folder
        // that already exists is the normal case from the second recording on.
        if (target.parent_path() != folder_ && ::mkdir(target.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
            throwErrno("create " + target.parent_path().string());
        // Creates the file or fails, and never opens an existing one or follows a link. An entry's
        // second copy therefore cannot overwrite the first, and a file already in the folder stops
        // the unpacking too. The mode is fixed; the one stored in the archive is not used.
        FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0) {
            if (errno == EEXIST) throw Failure("an entry appears twice");
            throwErrno("create " + target.string());
        }
        std::array<char, chunkSize> chunk;
        std::string head; // the first bytes, held back until the signature is checked
        std::uint64_t written = 0;
        for (;;) {
            const la_ssize_t count = archive_read_data(reader_, chunk.data(), chunk.size());
            if (count < 0) fail(reader_, "a damaged entry");
            written += static_cast<std::uint64_t>(count);
            total_ += static_cast<std::uint64_t>(count);
            // Tested before the piece is written, so bytes past a limit never reach the disk; a
            // file of exactly the limit passes.
            if (written > placement.limit || total_ > totalLimit)
                throw Failure("an entry is larger than a backup allows");
            std::string_view piece(chunk.data(), static_cast<std::size_t>(count));
            // Gathers the signature over as many reads as it takes. If 10 bytes come first, all go
            // to `head` and the loop reads on; of the next 100, 6 complete the 16, which are
            // compared and written, and the other 94 follow below. Without a signature the block
            // is skipped.
            if (head.size() < placement.signature.size()) {
                const std::size_t taken = std::min(piece.size(), placement.signature.size() - head.size());
                head.append(piece.substr(0, taken));
                piece.remove_prefix(taken);
                // Reads on only while data keeps coming. At the end of the entry a head that is
                // still short falls through to the comparison and is refused, so an empty or
                // cut-off database does not pass.
                if (count > 0 && head.size() < placement.signature.size()) continue;
                if (head != placement.signature)
                    throw Failure(placement.relative.string() + " is not the file a backup holds there");
                Files::writeAll(file.get(), head, target.string());
            }
            if (count == 0) return;
            Files::writeAll(file.get(), piece, target.string());
        }
    }

    archive* reader_;
    const fs::path& folder_;
    std::uint64_t entries_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace

void write(const fs::path& destination, const std::vector<Entry>& entries) {
    // Declared before the writer so that it is destroyed after it: freeing the writer may still
    // write to this descriptor.
    Files::Replacement replacement(destination);
    std::unique_ptr<archive, WriterRelease> writer(archive_write_new());
    if (!writer) throw Failure("cannot make an archive");
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(writer.get(), replacement.descriptor()) != ARCHIVE_OK)
        fail(writer.get(), "cannot start the archive");
    for (const Entry& entry : entries) {
        if (std::holds_alternative<std::monostate>(entry.content))
            writeFolder(writer.get(), entry.name);
        else if (const auto* source = std::get_if<fs::path>(&entry.content))
            writeFile(writer.get(), entry.name, *source);
        else
            writeBytes(writer.get(), entry.name, std::get<std::string>(entry.content));
    }
    // Closing writes the central directory, without which the archive could not be opened again,
    // so its result is checked before the commit.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get(), "cannot finish the archive");
    replacement.commit();
}

// Files unpacked before a failure stay in the folder, so the caller should pass one it can
// discard.
void unpack(const fs::path& archivePath, const fs::path& folder) {
    checkDeclaredSizes(openReader(archivePath).get(), folder);
    // A reader only moves forward and the check has used up the first one, so extraction opens the
    // archive afresh.
    auto reader = openReader(archivePath);
    Unpacker unpacker(reader.get(), folder);
    forEachEntry(reader.get(), [&](archive_entry* header) { unpacker.entry(header); });
}

} // namespace tarvish::BackupArchive
