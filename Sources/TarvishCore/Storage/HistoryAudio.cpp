// Recordings of history entries: their file names and where the store may touch them.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/WAV.h"

#include <exception>
#include <string_view>

namespace tarvish {

namespace fs = std::filesystem;

// Accepts only a single file name directly below "audio/": "audio/a.wav" maps into the store's
// folder, while "audio/../a.wav" gives nullopt because of its second slash.
std::optional<fs::path> HistoryStore::audioPath(const std::string& rel) const {
    constexpr std::string_view folder = "audio/";
    if (!std::string_view(rel).starts_with(folder)) return std::nullopt;
    const std::string name = rel.substr(folder.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return directory_ / "audio" / name;
}

void HistoryStore::removeAudio(const std::string& rel) const {
    const auto path = audioPath(rel);
    if (!path) return;
    // A file that is already gone, or cannot be removed, is no error to callers.
    std::error_code ignored;
    fs::remove(*path, ignored);
}

std::optional<std::string> HistoryStore::saveAudio(std::span<const float> samples, const std::string& id) {
    std::optional<std::string> saved;
    // Runs on the queue and waits for the result; writeAudio does not enter the queue itself.
    queue_.sync([&] { saved = writeAudio(samples, id); });
    return saved;
}

std::optional<std::string> HistoryStore::writeAudio(std::span<const float> samples, const std::string& id) {
    const std::string name = "audio/" + id + ".wav";
    // The id passes the same check as a stored name, so one with a slash writes nothing.
    const auto path = audioPath(name);
    if (!path) return std::nullopt;
    try {
        WAV::write(samples, 16'000, *path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return name;
}

} // namespace tarvish
