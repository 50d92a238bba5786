#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tarvish {

class Clock;
class Executor;

// Tells when the system runs short of memory, so that the application can give back what it holds.
class MemoryPressure {
public:
    enum class Level { warning, critical };
    using Handler = std::function<void(Level)>;

    virtual ~MemoryPressure() = default;
    // `handler` runs on the executor given at creation, once per rise to a level.
    virtual void start(Handler handler) = 0;
};

// Reads the kernel's pressure file (/proc/pressure/memory) every few seconds and delivers on
// `delivery`; nothing when the kernel offers no pressure information.
std::unique_ptr<MemoryPressure> systemMemoryPressure(Clock& clock, Executor& delivery,
                                                     const std::filesystem::path& file = "/proc/pressure/memory");

// The level a reading of the pressure file stands for: warning while some tasks stalled on memory for
// a tenth of the last ten seconds, critical while all did for a twentieth; nothing when calm.
std::optional<MemoryPressure::Level> memoryPressureLevel(std::string_view reading);

} // namespace tarvish
