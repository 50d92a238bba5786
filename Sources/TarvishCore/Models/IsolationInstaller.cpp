// The voice-isolation model set: adoption of a bundled copy, download, placing and removal.
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Models/ModelFiles.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Handed to ensureSpace separately from the bytes still to be fetched.
constexpr std::int64_t spareBytes = 50'000'000;
// Added to the space needed only when the voice-activity model is missing too.
constexpr std::int64_t vadAllowance = 1'000'000;
// Counts the first try as well, so there are at most three waits between tries.
constexpr int attempts = 4;

// The version in the name keeps partial files of different model sets apart, while a later run for
// the same version finds its earlier files again.
std::string downloadFolderName(const IsolationManifest& manifest) { return ".download-isolation-" + manifest.version; }

// The size is compared first, so a truncated file is turned down without hashing it. The
// manifest's digest may be written in either letter case.
bool verified(const fs::path& file, const IsolationManifest::File& expected) {
    return ModelManager::size(file) == expected.bytes && ModelManager::hash(file) == asciiLowercased(expected.sha256);
}

// Two files a and b give ["a", "b"], and no files give []. A text longer than the opening bracket
// means an entry is already there and a comma is due.
std::string quotedList(const std::vector<const IsolationManifest::File*>& files) {
    std::string text = "[";
    for (const auto* file : files) text += (text.size() > 1 ? ", \"" : "\"") + file->name + "\"";
    return text + "]";
}

} // namespace

std::string ModelManager::isolationBaseURL() const {
    return sources().isolationBaseURL(IsolationManifest::current().version);
}

bool ModelManager::isolationAvailable(const IsolationManifest& manifest) const {
    // Digests are required because a downloaded file could not be checked against the manifest
    // without them.
    return !sources().downloadService.empty() && manifest.hasDigests();
}

// Where an installation of this application, or of its former identity, keeps the set beside its
// program: the data folder of the installation prefix (the counterpart of a bundle's resources).
std::vector<fs::path> ModelManager::bundledIsolationCandidates() {
    std::vector<fs::path> locations;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Two steps up from the program lead to its prefix: /opt/x/bin/app gives
    // /opt/x/share/corvane/IsolationModels. If the link cannot be read, the fixed places below
    // still apply.
    if (!error) locations.push_back(executable.parent_path().parent_path() / "share" / "corvane" / "IsolationModels");
    locations.emplace_back("/usr/share/tarvish/IsolationModels");
    locations.emplace_back("/usr/share/corvane/IsolationModels");
    locations.emplace_back("/opt/Tarvish/share/tarvish/IsolationModels");
    locations.push_back(StandardFolders::current().home / "Applications" / "Tarvish" / "share" / "tarvish" /
                        "IsolationModels");

    std::vector<fs::path> unique;
    std::vector<fs::path> resolved;
    for (const fs::path& location : locations) {
        // Resolving links and dots lets two spellings of one folder count once; the first keeps
        // its place in the search order. A program in /usr/bin, for example, yields the
        // /usr/share/corvane folder that is also listed above. A path that cannot be resolved is
        // compared as written.
        const fs::path key = fs::weakly_canonical(location, error);
        const fs::path& compared = error ? location : key;
        if (std::find(resolved.begin(), resolved.end(), compared) != resolved.end()) continue;
        resolved.push_back(compared);
        unique.push_back(location);
    }
    return unique;
}

// Returns the folder the set was copied from, or nothing when a set is already installed or no
// candidate worked. Failures are logged and the next candidate is tried, so they do not reach the
// caller.
std::optional<fs::path> ModelManager::adoptBundledIsolation(const std::vector<fs::path>& candidates,
                                                            const IsolationManifest& manifest) const {
    if (hasIsolationModels(manifest)) return std::nullopt;
    for (const fs::path& candidate : candidates) {
        // Looks only for the presence of the files, which spares copying large weights from an
        // incomplete folder. Their content is checked after copying.
        const bool complete = std::all_of(manifest.files.begin(), manifest.files.end(), [&](const auto& file) {
            return ModelFiles::exists(candidate / file.name);
        });
        if (!complete) continue;
        fs::path staging;
        try {
            // The random part keeps two adoptions at once from sharing a folder. The prefix must
            // match the one in discardIsolationDownload, which clears folders left by an
            // interrupted run.
            staging = root_ / (".adopt-isolation-" + randomUUIDString());
            fs::create_directories(staging);
            for (const IsolationManifest::File& file : manifest.files) {
                const fs::path copy = staging / file.name;
                fs::copy_file(candidate / file.name, copy);
                // The copy is checked and not the source, so damage during copying is caught as
                // well.
                if (!verified(copy, file)) {
                    ModelFiles::removeQuietly(copy);
                    throw ModelError::checksum(file.name);
                }
            }
            // Written after the last file has been verified, so a staging folder that was cut
            // short has no marker.
            Files::writeAtomically(staging / ".complete", manifest.version, fs::perms(0644));
            placeIsolation(staging);
            Log::info("isolation models: copied from " + candidate.string());
            return candidate;
        } catch (...) {
            if (!staging.empty()) ModelFiles::removeQuietly(staging);
            Log::info("isolation models: can't use " + candidate.string() + ": " +
                      describe(std::current_exception()));
        }
    }
    return std::nullopt;
}

// The new folder takes the old one's place in one step where the file system can swap them.
void ModelManager::placeIsolation(const fs::path& folder) const {
    const fs::path live = isolationDir();
    if (ModelFiles::exists(live)) {
        // The exchange needs both paths to exist, hence the test above. It leaves no moment
        // without a live folder.
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
            ModelFiles::removeQuietly(folder); // now the old set
            return;
        }
        // A rename cannot replace a folder that still has files in it, so without the exchange the
        // old set has to go first.
        fs::remove_all(live);
    }
    fs::rename(folder, live);
}

void ModelManager::installVAD(std::stop_token stop) const {
    const fs::path downloaded = download(sources().vadURL(), sources().vadSHA256, nullptr, stop);
    try {
        replace(vadModel(), downloaded);
    } catch (...) {
        // Only a failure to place the file is forgiven, and only if a model is there now; errors
        // of the download itself have already left the function.
        if (!ModelFiles::exists(vadModel())) throw;
        ModelFiles::removeQuietly(downloaded); // placed by another installer meanwhile
    }
}

// Tries again after transient errors only. Others, and the error of the fourth try, go to the
// caller unchanged; after tries 1 to 3 it backs off, passing on the number of the failed try.
void ModelManager::fetchIsolationFile(const std::string& url, const fs::path& destination,
                                      const IsolationManifest::File& file, const FractionHandler& progress,
                                      std::stop_token stop) const {
    for (int attempt = 1;; ++attempt) {
        try {
            fetchOnce(url, destination, file.sha256, file.bytes, progress, stop);
            return;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (attempt == attempts || !isTransient(error)) throw;
            backOff(url, error, attempt, stop);
        }
    }
}

// Takes the cheapest source first: an installed set, then a bundled copy, then a download that
// reuses finished, installed and partial files. A failed or stopped download leaves its folder in
// place, and the next call for that version continues from it.
void ModelManager::installIsolation(const std::string& baseURL, const IsolationManifest& manifest,
                                    const std::optional<std::vector<fs::path>>& bundles,
                                    const ProgressHandler& progress, std::stop_token stop) const {
    const auto report = [&](double fraction, const std::string& message) {
        if (progress) progress({fraction, message});
    };
    fs::create_directories(root_);
    ModelFiles::removeQuietly(root_ / ".staging-isolation");
    // Read once, so the space estimate and the decision to install the voice-activity model agree.
    const bool vadPresent = ModelFiles::exists(vadModel());
    if (!hasIsolationModels(manifest) && !isolationAvailable(manifest)) throw ModelError::unavailable();
    // Passing an empty list turns adoption off, whereas passing none searches the usual places.
    if (!hasIsolationModels(manifest)) adoptBundledIsolation(bundles ? *bundles : bundledIsolationCandidates(), manifest);
    // Asked again because the adoption just above may have supplied the set.
    if (hasIsolationModels(manifest)) {
        if (!vadPresent) installVAD(stop);
        report(1.0, L10n::tr("完成"));
        return;
    }

    const fs::path folder = root_ / downloadFolderName(manifest);
    fs::create_directories(folder);
    std::vector<const IsolationManifest::File*> pending;
    for (const IsolationManifest::File& file : manifest.files) {
        const fs::path finished = folder / file.name;
        const fs::path installed = isolationDir() / file.name;
        try {
            // A finished file may be the remains of an older build's interrupted copy: checked again.
            if (ModelFiles::exists(finished) && verified(finished, file)) continue;
            ModelFiles::removeQuietly(finished);
            // A file that did not change between versions is copied from the live set instead of
            // being fetched again.
            if (ModelFiles::exists(installed) && verified(installed, file)) {
                ModelFiles::copyIntoPlace(installed, finished);
                continue;
            }
        } catch (const std::exception&) {
            // An error while checking or copying is not fatal here: the file simply joins those to
            // be downloaded.
            ModelFiles::removeQuietly(finished);
        }
        pending.push_back(&file);
    }

    std::int64_t partialBytes = 0;
    std::int64_t pendingBytes = 0;
    for (const auto* file : pending) {
        // The cap keeps an oversized partial file from lowering the space estimate of the other
        // files. With 100 MB pending and 30 MB already here, 70 MB are asked for.
        partialBytes += std::min(size(folder / (file->name + ".part")), file->bytes);
        pendingBytes += file->bytes;
    }
    ensureSpace(pendingBytes - partialBytes + (vadPresent ? 0 : vadAllowance), spareBytes);
    if (!vadPresent) installVAD(stop);

    const double total = static_cast<double>(std::max<std::int64_t>(manifest.totalBytes(), 1));
    // Files that are not pending count as done. With 100 MB in total, 60 pending and 20 of those
    // partly here, progress starts at (40 + 20) / 100 = 0.6.
    std::int64_t doneBytes = manifest.totalBytes() - pendingBytes;
    report(static_cast<double>(doneBytes + partialBytes) / total, L10n::tr("下载声纹模型"));
    std::string line = "isolation models: downloading " + quotedList(pending) + " from " + baseURL;
    if (partialBytes >= 1) line += ", " + std::to_string(partialBytes / 1'000'000) + " MB already here";
    Log::info(line);

    for (const auto* file : pending) {
        const fs::path part = folder / (file->name + ".part");
        std::string url = baseURL;
        if (url.empty() || url.back() != '/') url += '/';
        fetchIsolationFile(
            url + file->name, part, *file,
            [&](double fraction) {
                // The file's own fraction is weighted by its size and added to the files before
                // it; doneBytes is captured by reference and so is current for each file.
                report((static_cast<double>(doneBytes) + fraction * static_cast<double>(file->bytes)) / total,
                       L10n::tr("下载声纹模型"));
            },
            stop);
        // Losing the .part suffix marks a file as finished; this happens only once the fetch has
        // returned without an error.
        fs::rename(part, folder / file->name);
        doneBytes += file->bytes;
    }
    // The marker goes in before the folder is placed, so the live folder has it from the start.
    Files::writeAtomically(folder / ".complete", manifest.version, fs::perms(0644));
    placeIsolation(folder);
    Log::info("isolation models: installed " + manifest.version);
    report(1.0, L10n::tr("完成"));
}

// Also drops unfinished downloads, so a later installation does not resume from them. The
// voice-activity model is not touched.
void ModelManager::removeIsolation() const {
    ModelFiles::removeQuietly(isolationDir());
    discardIsolationDownload();
}

void ModelManager::discardIsolationDownload() const {
    std::vector<fs::path> abandoned;
    std::error_code error;
    // A missing or unreadable root ends the loop without an exception. Paths are gathered first
    // and deleted afterwards, because changing a folder while iterating over it makes the listing
    // unreliable.
    for (fs::directory_iterator entry(root_, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Searching backwards from position 0 is a prefix test, so leftovers of other versions are
        // matched as well.
        if (name.rfind(".download-isolation-", 0) == 0 || name.rfind(".adopt-isolation-", 0) == 0 ||
            name == ".staging-isolation")
            abandoned.push_back(entry->path());
    }
    for (const fs::path& path : abandoned) ModelFiles::removeQuietly(path);
}

} // namespace tarvish
