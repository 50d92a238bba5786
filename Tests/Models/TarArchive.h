/*
 * Builds a bzip2-compressed tar from a list of entries by letting libarchive write through a
 * callback that appends to a string, so nothing touches the disk. Entries go in one after another
 * in the order given, each as a regular file or, when it names a link target, as a symlink.
 */
#pragma once

// Model archives made in memory, as the model host serves them.

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace tarvish::testing {

struct ArchiveEntry {
    std::string name;
    std::string content;
    std::string symlink; // a link to this target when not empty
};

// A tar.bz2 archive made in memory.
inline std::string tarBz2(const std::vector<ArchiveEntry>& entries) {
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_add_filter_bzip2(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open(
        writer, &bytes, nullptr,
        [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, 0644);
        if (item.symlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size belongs to the header, so it has to be set before archive_write_header.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.symlink.c_str());
        }
        archive_write_header(writer, entry);
        archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing pushes the last compressed data through the callback, so the string is complete only
    // after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

} // namespace tarvish::testing
