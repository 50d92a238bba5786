/*
 * Moves length-prefixed frames through pipes and converts the values they carry to and from JSON.
 * The frame readers take the length through readLength, then the payload through readInto, which
 * repeats readSome until the count is met; writeFrame gathers length and payload into one system
 * call. A deadline is one absolute time handed down unchanged, so partial transfers do not extend
 * it. Nothing is remembered between calls: after a failure inside a frame the stream no longer
 * stands at a frame boundary, and the next read would take payload bytes for a length.
 */
#include "TarvishCore/Engine/EngineIPC.h"

#include "TarvishCore/Platform/ProcessMemory.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace tarvish::EngineIPC {

static_assert(std::endian::native == std::endian::little, "audio frames carry the samples in memory order");
// Samples cross as raw memory without conversion, so this size is part of the protocol.
static_assert(sizeof(float) == 4);

namespace {

// Reads errno on entry, so it has to be called directly after the failing call, before anything
// else can change it.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Waits until `fd` is ready for `events` (or has been closed by its peer), at most until the deadline.
void awaitReady(int fd, short events, Deadline deadline, const char* what) {
    if (!deadline) return;
    for (;;) {
        // Recomputed on each turn, so an interrupted poll does not start the wait afresh. Rounding
        // up makes 0.4 ms left wait 1 ms instead of spinning at 0; a deadline already past clamps
        // to 0, which still polls once and succeeds if the descriptor is ready.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX)));
        if (ready > 0) return;
        if (ready == 0) throw std::system_error(ETIMEDOUT, std::generic_category(), what);
        if (errno != EINTR) throwErrno(what);
    }
}

// Reads up to `count` bytes into `buffer`; 0 at end of stream.
std::size_t readSome(int fd, char* buffer, std::size_t count, Deadline deadline) {
    for (;;) {
        awaitReady(fd, POLLIN, deadline, "read frame");
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throwErrno("read frame");
    }
}

// Fills `buffer` with exactly `count` bytes; false when the stream ends first.
bool readInto(char* buffer, std::size_t count, int fd, Deadline deadline) {
    std::size_t have = 0;
    // One read of a pipe may return less than was asked for. A count of 0 succeeds without
    // touching the descriptor, which empty payloads and frames without trailing bytes rely on.
    while (have < count) {
        const std::size_t got = readSome(fd, buffer + have, count - have, deadline);
        if (got == 0) return false;
        have += got;
    }
    return true;
}

// The length field of the next frame; nothing at end of stream. A length above the limit is thrown
// before any payload byte is consumed.
std::optional<std::uint32_t> readLength(int fd, Deadline deadline) {
    unsigned char header[4];
    if (!readInto(reinterpret_cast<char*>(header), sizeof header, fd, deadline)) return std::nullopt;
    // Lowest byte first: 00 00 01 00 gives 65536. Each byte is widened to unsigned before the
    // shift, since a byte promoted to int could overflow when shifted by 24.
    const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
                                 static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (length > maxPayload) throw IPCError::frameTooLarge();
    return length;
}

} // namespace

IPCError::IPCError(Kind kind, std::string text, const std::string& description)
    : UserFacingError(description), kind_(kind), text_(std::move(text)) {}

IPCError IPCError::helperFailed(std::string text) {
    // Copied before the move: the braces below evaluate left to right, so a description taken from
    // text there would find it already moved from.
    const std::string description = text;
    return {Kind::helperFailed, std::move(text), description};
}
IPCError IPCError::frameTooLarge() { return {Kind::frameTooLarge, "", "frameTooLarge"}; }
IPCError IPCError::helperUnavailable() { return {Kind::helperUnavailable, "", "helperUnavailable"}; }

void writeFrame(std::string_view payload, int fd, Deadline deadline) {
    if (payload.size() > UINT32_MAX) throw IPCError::frameTooLarge();
    const auto length = static_cast<std::uint32_t>(payload.size());
    const unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    iovec parts[2] = {{const_cast<unsigned char*>(header), sizeof header},
                      {const_cast<char*>(payload.data()), payload.size()}};
    iovec* next = parts;
    int remaining = 2;
    while (remaining > 0) {
        const ssize_t written = ::writev(fd, next, remaining);
        if (written < 0) {
            if (errno == EINTR) continue;
            // The write is tried before any wait, so a frame that fits goes out even when the
            // deadline has passed; HelperProcess::quitNow depends on this. A blocking descriptor
            // does not get here, so its writes ignore the deadline.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline) {
                awaitReady(fd, POLLOUT, deadline, "write frame");
                continue;
            }
            throwErrno("write frame");
        }
        auto done = static_cast<std::size_t>(written);
        // Skips the parts that are fully written, then moves into the one cut short. With a
        // 10-byte payload and 9 bytes written, the 4-byte header is dropped and the payload
        // advances by 5, leaving 5. For an empty payload, done reaches 0 and 0 >= 0 drops the
        // second part too, which ends the loop.
        while (remaining > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --remaining;
        }
        if (remaining > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

void widenForAudio(int fd) {
    // Fails beyond the system's limit for unprivileged pipes, or once the user's pipes hold too much.
    ::fcntl(fd, F_SETPIPE_SZ, audioPipeBytes);
}

std::optional<std::string> readFrame(int fd, Deadline deadline) {
    const auto length = readLength(fd, deadline);
    if (!length) return std::nullopt;
    // The length is already bounded here, so the buffer stays within maxPayload. A zero length
    // yields an empty string, which callers can tell from the end of the stream.
    return readExactly(*length, fd, deadline);
}

std::optional<std::string> readExactly(std::size_t count, int fd, Deadline deadline) {
    std::string buffer(count, '\0');
    if (!readInto(buffer.data(), count, fd, deadline)) return std::nullopt;
    return buffer;
}

bool readSamples(std::vector<float>& samples, int fd, Deadline deadline) {
    const auto length = readLength(fd, deadline);
    if (!length) return false;
    const std::size_t count = *length / sizeof(float);
    // A frame that needs more memory keeps nothing of the last one: clearing first spares copying it.
    if (count > samples.capacity()) samples.clear();
    samples.resize(count);
    char rest[sizeof(float)];
    // The remainder must be consumed even though it is dropped, or the next length would be read
    // from it: a 10-byte payload fills 2 samples and leaves 2 bytes for rest.
    return readInto(reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float), fd, deadline) &&
           readInto(rest, *length % sizeof(float), fd, deadline);
}

bool appendSamples(std::vector<float>& samples, std::size_t limit, int fd, Deadline deadline) {
    const auto length = readLength(fd, deadline);
    if (!length) return false;
    const std::size_t before = samples.size();
    const std::size_t count = *length / sizeof(float);
    // Taking the minimum first keeps the unsigned subtraction from wrapping when the vector is
    // already past the limit: with a limit of 100, 90 samples leave room for 10 and 120 leave room
    // for 0. A refused frame's payload stays in the pipe, so no further frame can be read from it.
    if (count > limit - std::min(limit, before)) return false;
    samples.resize(before + count);
    char rest[sizeof(float)];
    // The vector has already grown, so if the stream ends midway it keeps its new size, with zeros
    // where no bytes arrived.
    return readInto(reinterpret_cast<char*>(samples.data() + before), count * sizeof(float), fd, deadline) &&
           readInto(rest, *length % sizeof(float), fd, deadline);
}

std::string json(const nlohmann::json& object) {
    try {
        // Throws for strings that are not valid UTF-8, for example.
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

nlohmann::json object(std::string_view bytes) {
    // With exceptions off, malformed text gives a discarded value, which is no object and so takes
    // the same path as an array or a number.
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::string_view sampleBytes(std::span<const float> samples) {
    return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

nlohmann::json encode(const std::optional<Transcript>& transcript) {
    if (!transcript) return nullptr;
    return {{"text", transcript->text},
            {"lang", transcript->language.value_or("")},
            {"engine", transcript->engine},
            {"sec", transcript->seconds}};
}

std::optional<Transcript> decode(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto text = value.find("text");
    if (text == value.end() || !text->is_string()) return std::nullopt;
    Transcript transcript{text->get<std::string>(), std::nullopt, "?", 0};
    // An optional field of the wrong type counts as missing rather than failing the whole
    // transcript: a "sec" of "3" leaves 0. The type test must precede get_ref, which throws on a
    // mismatch.
    if (const auto lang = value.find("lang"); lang != value.end() && lang->is_string() && !lang->get_ref<const std::string&>().empty())
        transcript.language = lang->get<std::string>();
    if (const auto engine = value.find("engine"); engine != value.end() && engine->is_string())
        transcript.engine = engine->get<std::string>();
    if (const auto seconds = value.find("sec"); seconds != value.end() && seconds->is_number())
        transcript.seconds = seconds->get<double>();
    return transcript;
}

nlohmann::json encode(const std::optional<VoiceIsolation::Decision>& decision) {
    if (!decision) return nullptr;
    return decision->toJSON().value_or(nullptr);
}

std::optional<VoiceIsolation::Decision> decodeIsolation(const nlohmann::json& value) {
    return VoiceIsolation::Decision::fromJSON(value);
}

std::int64_t footprintMB() {
    // Shifting by 20 divides by 1048576, so 5.5 MiB reports as 5.
    return static_cast<std::int64_t>(ProcessMemory::footprintBytes().value_or(0) >> 20);
}

} // namespace tarvish::EngineIPC
