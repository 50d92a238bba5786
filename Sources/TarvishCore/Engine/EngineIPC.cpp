#include "TarvishCore/Engine/EngineIPC.h"

#include "TarvishCore/Platform/ProcessMemory.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace tarvish::EngineIPC {

static_assert(std::endian::native == std::endian::little, "audio frames carry the samples in memory order");
static_assert(sizeof(float) == 4);

namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads up to `count` bytes into `buffer`; 0 at end of stream.
std::size_t readSome(int fd, char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throwErrno("read frame");
    }
}

} // namespace

IPCError::IPCError(Kind kind, std::string text, const std::string& description)
    : UserFacingError(description), kind_(kind), text_(std::move(text)) {}

IPCError IPCError::helperFailed(std::string text) {
    const std::string description = text;
    return {Kind::helperFailed, std::move(text), description};
}
IPCError IPCError::frameTooLarge() { return {Kind::frameTooLarge, "", "frameTooLarge"}; }
IPCError IPCError::helperUnavailable() { return {Kind::helperUnavailable, "", "helperUnavailable"}; }

void writeFrame(std::string_view payload, int fd) {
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
            throwErrno("write frame");
        }
        auto done = static_cast<std::size_t>(written);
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

std::optional<std::string> readFrame(int fd) {
    unsigned char header[4];
    std::size_t have = 0;
    while (have < sizeof header) {
        const std::size_t got = readSome(fd, reinterpret_cast<char*>(header) + have, sizeof header - have);
        if (got == 0) return std::nullopt;
        have += got;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
                                 static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (length > maxPayload) throw IPCError::frameTooLarge();
    return readExactly(length, fd);
}

std::optional<std::string> readExactly(std::size_t count, int fd) {
    std::string buffer(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const std::size_t got = readSome(fd, buffer.data() + have, count - have);
        if (got == 0) return std::nullopt;
        have += got;
    }
    return buffer;
}

std::string json(const nlohmann::json& object) {
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

nlohmann::json object(std::string_view bytes) {
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::string samplesData(std::span<const float> samples) {
    return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

std::vector<float> samples(std::string_view bytes) {
    std::vector<float> decoded(bytes.size() / sizeof(float));
    if (!decoded.empty()) std::memcpy(decoded.data(), bytes.data(), decoded.size() * sizeof(float));
    return decoded;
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
    return static_cast<std::int64_t>(ProcessMemory::footprintBytes().value_or(0) >> 20);
}

} // namespace tarvish::EngineIPC
