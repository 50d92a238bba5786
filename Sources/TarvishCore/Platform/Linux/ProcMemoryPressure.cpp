/*
 * Watches a file in the kernel's pressure-stall format and reports rising memory pressure. A
 * repeating timer reads the file, memoryPressureLevel turns the text into a level, and the handler
 * hears of it only when that level is above the previous reading's. systemMemoryPressure builds
 * the watcher; nothing is polled until start is called.
 */
#include "TarvishCore/Platform/MemoryPressure.h"

#include "TarvishCore/Support/Clock.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvish {

namespace {

constexpr double warningShare = 10; // percent of the last ten seconds
constexpr double criticalShare = 5;
constexpr auto pollInterval = std::chrono::seconds(5);

// The "avg10" figure of the line that starts with `kind` ("some" or "full").
std::optional<double> average(std::string_view reading, std::string_view kind) {
    std::istringstream lines{std::string(reading)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(kind)) continue;
        const auto at = line.find("avg10=");
        if (at == std::string::npos) return std::nullopt;
        double value = 0;
        // Skips the six characters of "avg10=". Parsing stops at the first character that is no
        // part of a number, so "avg10=12.34 avg60=3.00" gives 12.34.
        const char* start = line.data() + at + 6;
        if (std::from_chars(start, line.data() + line.size(), value).ec != std::errc()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Polls the file; tells the handler when the level rises, once per rise.
class ProcMemoryPressure final : public MemoryPressure {
public:
    // The clock and the executor are kept by reference and must outlive this object.
    ProcMemoryPressure(Clock& clock, Executor& delivery, std::filesystem::path file)
        : clock_(clock), delivery_(delivery), file_(std::move(file)) {}

    void start(Handler handler) override {
        // Set before the timer exists, since poll calls it unchecked.
        handler_ = std::move(handler);
        timer_ = clock_.schedule(pollInterval, true, delivery_, [this] { poll(); });
    }

private:
    void poll() {
        std::ifstream stream(file_);
        std::stringstream reading;
        reading << stream.rdbuf();
        const auto level = memoryPressureLevel(reading.str());
        // Relies on critical comparing greater than warning. Readings of warning, warning,
        // critical, warning, critical call the handler at the first, third and fifth.
        const bool rose = level && (!last_ || *level > *last_);
        // Falls are recorded too, so a later rise is reported again. A file that cannot be read
        // gives no level and resets this as well.
        last_ = level;
        if (rose) handler_(*level);
    }

    Clock& clock_;
    Executor& delivery_;
    std::filesystem::path file_;
    Handler handler_;
    std::optional<Level> last_;
    // Declared last and so destroyed first, before the members its callback uses.
    std::unique_ptr<Timer> timer_;
};

} // namespace

std::optional<MemoryPressure::Level> memoryPressureLevel(std::string_view reading) {
    // The graver level is tested first; a missing or unreadable figure counts as 0.
    if (average(reading, "full").value_or(0) >= criticalShare) return MemoryPressure::Level::critical;
    if (average(reading, "some").value_or(0) >= warningShare) return MemoryPressure::Level::warning;
    return std::nullopt;
}

std::unique_ptr<MemoryPressure> systemMemoryPressure(Clock& clock, Executor& delivery,
                                                     const std::filesystem::path& file) {
    // No watcher where the file cannot be opened; callers must expect null.
    if (!std::ifstream(file)) return nullptr;
    return std::make_unique<ProcMemoryPressure>(clock, delivery, file);
}

} // namespace tarvish
