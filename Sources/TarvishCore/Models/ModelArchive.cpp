/*
 * Streams a compressed tar archive through libarchive, from a reader to a writer that creates the
 * entries on disk. An entry's path, type and link target are judged from its header before the
 * writer sees it. An accepted entry then gets a path under the destination folder and new
 * permissions, and its data blocks are copied across. The first refusal or failure ends the loop
 * as a ModelError::extract, so entries written before it remain in the folder.
 */
#include "TarvishCore/Models/ModelArchive.h"

#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Models/ModelFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace tarvish::ModelArchive {

namespace fs = std::filesystem;

namespace {

struct ReaderRelease {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterRelease {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// The library's message is copied into the exception while the handle is still alive; without a
// handle or a message, `what` stands alone.
[[noreturn]] void fail(archive* handle, const std::string& what) {
    const char* detail = handle ? archive_error_string(handle) : nullptr;
    throw ModelError::extract(detail ? what + ": " + detail : what);
}

// Whether a link at `entry` (a contained relative path) pointing at `target` stays inside the folder.
bool linkStaysInside(const std::string& entry, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth of the folder holding the link, counted below the root. For entry "a/b/link" it starts
    // at 2: target "../../x" goes 1, 0, 1 and passes, while "../../../x" reaches -1 and is
    // refused.
    int depth = 0;
    for (const fs::path& component : fs::path(entry).parent_path()) {
        if (!component.empty() && component != ".") ++depth;
    }
    for (const fs::path& component : fs::path(target)) {
        if (component.empty() || component == ".") continue;
        depth += component == ".." ? -1 : 1;
        // Tested at every step, because a path that leaves the folder and comes back, such as
        // "../../a/b" from depth 1, would end at a depth above zero.
        if (depth < 0) return false;
    }
    return true;
}

// Tar archives made from "." name their entries "./a". Repeated prefixes go too, and "./" itself
// becomes empty, which `unpack` skips as the root folder.
std::string withoutLeadingDot(std::string path) {
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    return path;
}

} // namespace

void unpack(const fs::path& archivePath, const fs::path& folder, bool keepExecutable) {
    std::unique_ptr<archive, ReaderRelease> reader(archive_read_new());
    std::unique_ptr<archive, WriterRelease> writer(archive_write_disk_new());
    if (!reader || !writer) throw ModelError::extract("cannot start the unpacker");
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // Entries are written under the folder's absolute path, checked above; the writer still refuses
    // ".." and writing through a link.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1'048'576) != ARCHIVE_OK)
        fail(reader.get(), "cannot open the archive");

    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning on a header is tolerated here; for data blocks and on the writer's side
        // anything but ARCHIVE_OK is a failure.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(reader.get(), "a damaged archive");

        const char* rawName = archive_entry_pathname(entry);
        const std::string name = withoutLeadingDot(rawName ? rawName : "");
        if (name.empty() || name == ".") continue;
        // Folder entries may end in a slash, which is dropped for this test only.
        if (!ModelFiles::isContained(name.back() == '/' ? name.substr(0, name.size() - 1) : name))
            throw ModelError::extract("refused entry \"" + name + "\": it would land outside the staging folder");
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry)) {
            // A model archive has no use for them, and their targets are resolved by the disk writer.
            throw ModelError::extract("refused hard link \"" + name + "\"");
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                throw ModelError::extract("refused link \"" + name + "\": it points outside the staging folder");
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            throw ModelError::extract("refused entry \"" + name + "\": not a file, folder or link");
        }
        archive_entry_set_pathname(entry, (folder / name).c_str());
        // One execute bit for owner, group or others is enough: with `keepExecutable` a 0700 file
        // becomes 0755, without it 0644.
        const bool executable = keepExecutable && (archive_entry_perm(entry) & 0111) != 0;
        archive_entry_set_perm(entry, type == AE_IFDIR || executable ? 0755 : 0644);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) fail(writer.get(), "cannot create " + name);
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) fail(reader.get(), "a damaged entry " + name);
                // The reader's offset is passed on, so a sparse entry's data lands in the right
                // places although its holes are not delivered as blocks.
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    fail(writer.get(), "cannot write " + name);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) fail(writer.get(), "cannot finish " + name);
    }
    // Closed by hand because the deleter drops the result of archive_write_free, and an error at
    // this last stage would go unnoticed.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get(), "cannot finish unpacking");
}

} // namespace tarvish::ModelArchive
