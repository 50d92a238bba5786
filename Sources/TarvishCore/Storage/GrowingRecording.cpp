/*
 * Writes a WAV file that stays readable while it grows. The constructor stores the entry, creates
 * the file and writes a header with a placeholder length; appends then place samples after it, and
 * close() rewrites the header in place with the final length. The descriptor and the count of data
 * bytes are the only state, and the count decides where the next samples go. Nothing may be
 * appended after close().
 */
#include "TarvishCore/Storage/GrowingRecording.h"

#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tarvish {

namespace {

constexpr std::uint32_t sampleRate = 16000;
constexpr std::uint32_t headerBytes = 44;
// What a header names while the recording still grows: readers take the data to the end of the file.
constexpr std::uint32_t unknownLength = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

template <typename Value>
void put(std::string& out, Value value) {
    // The template argument fixes the field's width, so callers name it explicitly; a wrong one
    // would shift each later field.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string header(std::uint32_t dataBytes) {
    std::string out;
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 32000 data bytes give 32036. The placeholder
    // is passed through, since adding to it would wrap around.
    put<std::uint32_t>(out, dataBytes == unknownLength ? unknownLength : dataBytes + headerBytes - 8);
    out += "WAVEfmt ";
    put<std::uint32_t>(out, 16);
    put<std::uint16_t>(out, 1); // integer PCM
    put<std::uint16_t>(out, 1);
    put<std::uint32_t>(out, sampleRate);
    put<std::uint32_t>(out, sampleRate * 2);
    put<std::uint16_t>(out, 2);
    put<std::uint16_t>(out, 16);
    out += "data";
    put<std::uint32_t>(out, dataBytes);
    return out;
}

void writeAt(int fd, std::string_view bytes, off_t offset, const std::string& name) {
    // pwrite may take only part of the bytes, so the loop goes on with the rest at the advanced
    // offset.
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write " + name);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
}

} // namespace

GrowingRecording::GrowingRecording(UnfinishedDictations& folder, const HistoryItem& entry) {
    // The entry first: a recording on disk always has one that says when it was said.
    if (!folder.keep({entry, false, {}}))
        throw std::system_error(std::make_error_code(std::errc::io_error), "keep the entry of " + entry.id);
    const auto path = folder.recordingOf(entry.id);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throwErrno("create " + path.string());
    // The destructor does not run for a constructor that throws, so the descriptor is closed here.
    try {
        if (::fchmod(fd_, 0600) != 0) throwErrno("chmod " + path.string());
        Files::writeAll(fd_, header(unknownLength), path.string());
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

GrowingRecording::~GrowingRecording() {
    if (fd_ >= 0) ::close(fd_);
}

void GrowingRecording::append(std::span<const std::int16_t> samples) {
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
    // The count advances only after a full write, so whatever a failed append left behind is
    // overwritten by the next one.
    writeAt(fd_, bytes, static_cast<off_t>(headerBytes + dataBytes_), "a growing recording");
    dataBytes_ += bytes.size();
}

void GrowingRecording::close() {
    // Given up first, so that the destructor cannot close the same descriptor again, even when the
    // header write throws.
    const int fd = std::exchange(fd_, -1);
    // Past what a header can name, it goes on naming no length, which reads as well.
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes_, unknownLength - headerBytes));
    try {
        writeAt(fd, header(length), 0, "a growing recording");
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Closing can report a write error that was delayed until now.
    if (::close(fd) != 0) throwErrno("close a growing recording");
}

} // namespace tarvish
