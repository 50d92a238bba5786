/*
 * Measures the process's own memory as anonymous resident pages plus what was swapped out, read
 * from the text of /proc/self/status. footprintFromStatus works on the text alone, apart from the
 * file access in footprintBytes.
 */
#include "TarvishCore/Platform/ProcessMemory.h"

#include "TarvishCore/Support/Files.h"

#include <charconv>

namespace tarvish::ProcessMemory {

namespace {

// The value in bytes of a "Name:   1234 kB" line.
std::optional<std::uint64_t> kilobyteField(std::string_view status, std::string_view name) {
    for (std::size_t start = 0; start < status.size();) {
        std::size_t end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        // Moves on before any continue below; after a last line without a newline this lies past
        // the end and ends the loop.
        start = end + 1;
        // The colon must follow at once, so a longer field name with the same beginning does not
        // match. The size is checked before the index is used.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t kilobytes = 0;
        // Stops at the blank before "kB": "2048 kB" parses as 2048 and returns 2097152.
        const auto parsed = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
        if (parsed.ec != std::errc{}) return std::nullopt;
        return kilobytes * 1024;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> footprintFromStatus(std::string_view status) {
    const auto anonymous = kilobyteField(status, "RssAnon");
    if (!anonymous) return std::nullopt;
    // A missing VmSwap counts as 0, while a missing RssAnon gives no figure: 2048 kB and 512 kB
    // make 2621440 bytes.
    return *anonymous + kilobyteField(status, "VmSwap").value_or(0);
}

std::optional<std::uint64_t> footprintBytes() {
    const auto status = Files::read("/proc/self/status");
    if (!status) return std::nullopt;
    return footprintFromStatus(*status);
}

} // namespace tarvish::ProcessMemory
