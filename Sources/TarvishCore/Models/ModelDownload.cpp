// The verified, resumable download that every model file goes through.
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Models/ModelFiles.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/FileDescriptor.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/SHA256.h"
#include "TarvishCore/Support/URLComponents.h"
#include "TarvishCore/Support/UUID.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Size of one read when hashing, and the amount of body gathered before `fetchOnce` writes, checks
// for cancellation and considers a progress report.
constexpr std::size_t batchSize = 1'048'576;
// Counts the first try, so `download` backs off at most three times.
constexpr int attempts = 4;
constexpr auto reportInterval = std::chrono::milliseconds(200);

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Adds the file's content to a running hash without finishing it, so that a resumed download can
// go on with the bytes that follow.
void feed(const fs::path& file, SHA256Hasher& hasher) {
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.get() < 0) throwErrno("open " + file.string());
    std::string piece(batchSize, '\0');
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), piece.data(), piece.size());
        // A signal interrupted the read before any data came; this is no failure.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throwErrno("read " + file.string());
        if (count == 0) return;
        hasher.update(std::string_view(piece.data(), static_cast<std::size_t>(count)));
    }
}

// ftruncate leaves the file offset where it was, so without the seek the next write could leave a
// gap of zeros at the front.
void truncate(int fd) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) throwErrno("empty the partial file");
}

// The URL's last path component, which names the file in errors and log lines.
std::string lastComponent(const std::string& url) {
    auto components = URLComponents::parse(url);
    std::string path = components ? components->path : url;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of a file URL, with the scheme matched in any letter case. None sends `fetchOnce` to
// the network.
std::optional<fs::path> localFile(const std::string& url) {
    auto components = URLComponents::parse(url);
    if (!components || asciiLowercased(components->scheme.value_or("")) != "file") return std::nullopt;
    return fs::path(components->path);
}

// The number `describe` puts in log lines: a time-out reads "URLError -1001".
int urlErrorCode(HTTPError::Kind kind) {
    switch (kind) {
    case HTTPError::Kind::timedOut: return -1001;
    case HTTPError::Kind::cannotFindHost: return -1003;
    case HTTPError::Kind::cannotConnect: return -1004;
    case HTTPError::Kind::connectionLost: return -1005;
    case HTTPError::Kind::tooManyRedirects: return -1007;
    case HTTPError::Kind::notConnected: return -1009;
    case HTTPError::Kind::badServerResponse: return -1011;
    case HTTPError::Kind::secureConnectionFailed: return -1200;
    case HTTPError::Kind::failed: return -1;
    }
    return -1;
}

// A decimal number that always shows its fractional part: "1.0", "2.0", "0.5".
std::string decimal(double value) {
    std::string text = fmt::format("{}", value);
    // The "e" keeps exponent forms such as "1e+20" from getting a ".0" appended.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void sleepFor(std::chrono::duration<double> delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends by time-out or by a stop request, with the
    // same result. The token below tells the two apart.
    if (wake.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(delay), [] { return false; }))
        return;
    if (stop.stop_requested()) throw CancellationError();
}

std::optional<std::int64_t> volumeCapacity(const fs::path& path) {
    std::error_code error;
    const fs::space_info space = fs::space(path, error);
    // The standard library reports an unknown value as -1 converted to unsigned. None makes
    // `ensureSpace` skip its check instead of refusing.
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(space.available);
}

} // namespace

fs::path ModelManager::temporaryFolder() const {
    return environment_.temporaryFolder.empty() ? fs::temp_directory_path() : environment_.temporaryFolder;
}

// Returns a verified temporary file that the caller must move or remove. All attempts share one
// random name, so each can resume what the last one left; when the download is given up, the file
// is removed.
fs::path ModelManager::download(const std::string& url, const std::optional<std::string>& expectedSHA256,
                                const FractionHandler& progress, std::stop_token stop) const {
    const fs::path temporary = temporaryFolder() / ("corvane-" + randomUUIDString());
    for (int attempt = 1;; ++attempt) {
        try {
            fetchOnce(url, temporary, expectedSHA256, std::nullopt, progress, stop);
            return temporary;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (attempt == attempts || !isTransient(error)) {
                ModelFiles::removeQuietly(temporary);
                throw;
            }
            try {
                // The wait itself can throw, on cancellation for instance. That error then
                // replaces the download's, and the temporary file has to go here as well.
                backOff(url, error, attempt, stop);
            } catch (...) {
                ModelFiles::removeQuietly(temporary);
                throw;
            }
        }
    }
}

void ModelManager::backOff(const std::string& url, const std::exception_ptr& error, int attempt,
                           std::stop_token stop) const {
    // Doubles with each failure: attempts 1, 2 and 3 are followed by 1, 2 and 4 times
    // `retryDelay`.
    const double delay = retryDelay * std::pow(2.0, attempt - 1);
    Log::info("download " + lastComponent(url) + ": " + describe(error) + ", try " + std::to_string(attempt + 1) +
              " in " + decimal(delay) + " s");
    const auto duration = std::chrono::duration<double>(delay);
    if (environment_.sleep)
        environment_.sleep(duration, stop);
    else
        sleepFor(duration, stop);
}

// Makes one attempt, with `destination` as the only state carried between attempts: whatever it
// holds is taken as the start of the file. A normal return means it passed the checks asked for.
// After a broken transfer the bytes stay for resuming; after a failed check the file is removed.
void ModelManager::fetchOnce(const std::string& url, const fs::path& destination,
                             const std::optional<std::string>& sha256, std::optional<std::int64_t> bytes,
                             const FractionHandler& progress, std::stop_token stop) const {
    const std::string name = lastComponent(url);
    const auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };

    if (auto source = localFile(url)) {
        // copy_file refuses an existing target, so a leftover has to go first.
        ModelFiles::removeQuietly(destination);
        fs::copy_file(*source, destination);
        check(destination, sha256, bytes, name);
        report(1.0);
        return;
    }

    {
        // Opened without O_TRUNC, so a partial file keeps its content and a missing one becomes
        // empty.
        FileDescriptor created(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (created.get() < 0) throwErrno("create " + destination.string());
        std::int64_t have = size(destination);
        bool hashExisting = true;
        // More bytes than the file should have cannot be a beginning of it: with 120 on disk and
        // 100 expected, the download starts from zero without a Range header.
        if (bytes && have > *bytes) {
            truncate(created.get());
            have = 0;
            hashExisting = false;
        } else if (bytes && have >= 1 && have == *bytes) {
            // Already full length, perhaps from an earlier run, so the checks decide without a
            // request. If they fail, the file is gone and the checksum error is not retried.
            created.close();
            check(destination, sha256, bytes, name);
            report(1.0);
            return;
        }
        created.close();

        SHA256Hasher hasher;
        const bool resume = hashExisting && have >= 1;
        // The digest must cover the whole file, so the bytes on disk are hashed before the new
        // ones arrive.
        if (resume) feed(destination, hasher);

        HTTPRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(60);
        request.timeoutScope = HTTPRequest::TimeoutScope::idle;
        // Byte positions count from 0: with 1000 bytes on disk, "bytes=1000-" asks for the rest.
        if (resume) request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");

        std::optional<FileDescriptor> file;
        std::int64_t offset = 0;
        // Stays 0 while the length is unknown, which turns off both progress reports and the test
        // for a short body.
        std::int64_t total = 0;
        std::int64_t written = 0;
        bool appended = false;
        std::string buffer;
        buffer.reserve(batchSize);
        // None before the first report: the distance from time_point::min() to now does not fit.
        std::optional<std::chrono::steady_clock::time_point> lastReport;

        // Decides from the status where the body goes, before data is written: a whole file
        // replaces the partial one, a matching range is appended, and anything else throws.
        const auto onHead = [&](const HTTPResponseHead& head) {
            if (head.status == 0) throw ModelError::http(0, name);
            file.emplace(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));
            if (file->get() < 0) throwErrno("open " + destination.string());
            if (head.status == 200) {
                if (resume) Log::info("download " + name + ": the server sent the whole file, starting over");
                truncate(file->get());
                // The hash may already hold the old partial bytes, which have just been discarded.
                hasher = SHA256Hasher();
            } else if (head.status == 206 && resume) {
                // The dash is part of the match: with 100 bytes on disk, "bytes 1000-1999/2000"
                // must not pass for a range starting at 100.
                if (head.header("content-range").rfind("bytes " + std::to_string(have) + "-", 0) != 0) {
                    // RestartDownload promises an empty file. If the bytes stayed, the next
                    // attempt would send the same Range again.
                    truncate(file->get());
                    throw RestartDownload();
                }
                // A fresh descriptor starts at byte 0, where the body would overwrite the part
                // being resumed.
                if (::lseek(file->get(), 0, SEEK_END) < 0) throwErrno("seek " + destination.string());
                offset = have;
                appended = true;
            } else if (head.status == 416) {
                truncate(file->get());
                throw RestartDownload();
            } else {
                throw ModelError::http(head.status, name);
            }
            if (bytes)
                total = *bytes;
            else if (head.expectedLength && *head.expectedLength >= 1)
                total = *head.expectedLength + offset;
            written = offset;
        };
        // Hash, file and count advance by the same bytes, which keeps the digest and the length
        // test true to what is on disk.
        const auto flush = [&] {
            hasher.update(buffer);
            Files::writeAll(file->get(), buffer, destination.string());
            written += static_cast<std::int64_t>(buffer.size());
            buffer.clear();
        };
        const auto onData = [&](std::string_view piece) {
            buffer.append(piece);
            if (buffer.size() < batchSize) return;
            // Tested before the flush; the catch below still saves the full buffer.
            if (stop.stop_requested()) throw CancellationError();
            flush();
            const auto now = std::chrono::steady_clock::now();
            if (total > 0 && (!lastReport || now - *lastReport > reportInterval)) {
                // Capped because a server may send more than it announced.
                report(std::min(static_cast<double>(written) / static_cast<double>(total), 1.0));
                lastReport = now;
            }
        };

        try {
            session_->receive(request, onHead, onData, stop);
        } catch (...) {
            // What arrived stays on disk for the next attempt, which hashes the file again.
            if (file && !buffer.empty()) {
                // A failed save is ignored, so the transfer's own error is the one rethrown and
                // judged by `isTransient`.
                try {
                    Files::writeAll(file->get(), buffer, destination.string());
                } catch (const std::exception&) {
                }
            }
            throw;
        }
        // The last piece is usually smaller than a batch and still waits in the buffer.
        flush();
        file->close();
        if (stop.stop_requested()) throw CancellationError();
        const std::string digest = hasher.hexDigest();

        // A short body is a broken connection: retried, and resumed from what was written.
        if (total > 0 && written < total)
            throw HTTPError(HTTPError::Kind::connectionLost, name + ": the body ended short of its length");
        // With `bytes` given, a short body has already thrown above, so this catches one that is
        // too long.
        if (bytes && written != *bytes) {
            ModelFiles::removeQuietly(destination);
            throw ModelError::checksum(name);
        }
        if (sha256 && asciiLowercased(*sha256) != digest) {
            ModelFiles::removeQuietly(destination);
            // After a resume the fault may lie in the older bytes, so a full download is worth
            // another attempt. A body fetched in one go gets the checksum error, which is final.
            if (appended) {
                Log::info("download " + name + ": checksum mismatch after resuming, starting over");
                throw RestartDownload();
            }
            throw ModelError::checksum(name);
        }
    }
    // Reports are spaced out and absent when the length is unknown, so completion is announced
    // separately.
    report(1.0);
}

void ModelManager::ensureSpace(std::int64_t bytes, std::int64_t spare) const {
    // The root may not exist yet, so the nearest existing parent stands in for its volume.
    fs::path path = root_;
    while (!ModelFiles::exists(path) && std::distance(path.begin(), path.end()) >= 2) path = path.parent_path();
    const auto capacity = environment_.availableCapacity ? environment_.availableCapacity(path) : volumeCapacity(path);
    // With 100 bytes needed, 20 spare and 110 free, this throws with 120 as the need. An unknown
    // capacity passes.
    if (capacity && *capacity < bytes + spare) throw ModelError::diskFull(bytes + spare, *capacity);
}

// A missing or unreadable file counts as 0 bytes, the same as an empty one.
std::int64_t ModelManager::size(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

std::string ModelManager::hash(const fs::path& file) {
    SHA256Hasher hasher;
    feed(file, hasher);
    return hasher.hexDigest();
}

// Compares the size first, which spares hashing a file of the wrong length. Either mismatch
// deletes the file; an absent expectation skips its test.
void ModelManager::check(const fs::path& file, const std::optional<std::string>& sha256,
                         std::optional<std::int64_t> bytes, const std::string& name) {
    if (bytes && size(file) != *bytes) {
        ModelFiles::removeQuietly(file);
        throw ModelError::checksum(name);
    }
    if (sha256 && hash(file) != asciiLowercased(*sha256)) {
        ModelFiles::removeQuietly(file);
        throw ModelError::checksum(name);
    }
}

void ModelManager::replace(const fs::path& destination, const fs::path& source) {
    ModelFiles::removeQuietly(destination);
    ModelFiles::move(source, destination);
}

// Rethrows the error to sort it by type. Status 429 and 500 upwards are worth another try, 404 is
// not; checksum errors, cancellation and file system errors are final too.
bool ModelManager::isTransient(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPError& failure) {
        switch (failure.kind) {
        case HTTPError::Kind::timedOut:
        case HTTPError::Kind::connectionLost:
        case HTTPError::Kind::cannotConnect:
        case HTTPError::Kind::badServerResponse: return true;
        default: return false;
        }
    } catch (const ModelError& failure) {
        return failure.kind() == ModelError::Case::http && (failure.status() > 499 || failure.status() == 429);
    } catch (const RestartDownload&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The specific handlers must stay ahead of std::exception, which would otherwise catch them first
// and give only what().
std::string ModelManager::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPError& failure) {
        const std::string code = "URLError " + std::to_string(urlErrorCode(failure.kind));
        return failure.kind == HTTPError::Kind::failed ? code + " (" + failure.description() + ")" : code;
    } catch (const ModelError& failure) {
        return failure.debugDescription();
    } catch (const RestartDownload&) {
        return "RestartDownload";
    } catch (const CancellationError&) {
        return "CancellationError";
    } catch (const std::system_error& failure) {
        // Both errno categories get one label, so a missing file reads "POSIX 2".
        return std::string(failure.code().category() == std::system_category() ||
                                   failure.code().category() == std::generic_category()
                               ? "POSIX"
                               : failure.code().category().name()) +
               " " + std::to_string(failure.code().value());
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace tarvish
