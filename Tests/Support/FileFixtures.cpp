/*
 * Puts test input on disk. One helper writes raw bytes, the other drives libarchive through a
 * fixed sequence (format, compression, open, then a header and data for each member) to pack name
 * and contents pairs into a zip.
 */
#include "Support/FileFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <stdexcept>

namespace tarvish::testing {

void write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& members) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_zip_set_compression_deflate(writer);
    // No folders are made here, so a missing parent folder ends in the exception; the writer is
    // freed first because nothing else owns it.
    if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw std::runtime_error("cannot write " + file.string());
    }
    for (const auto& [name, contents] : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        // Size and type must be set before the header is written, and the header must precede the
        // data; libarchive cuts off data beyond the declared size.
        archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(writer, entry);
        archive_write_data(writer, contents.data(), contents.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, without which readers find no members.
    archive_write_close(writer);
    archive_write_free(writer);
}

} // namespace tarvish::testing
