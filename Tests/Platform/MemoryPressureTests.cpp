// Memory pressure from the kernel's pressure file: the levels a reading stands for, the polling source
// over a file the test writes, and the machine's own file.
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Level = MemoryPressure::Level;

std::string reading(double some, double full) {
    return "some avg10=" + std::to_string(some) + " avg60=0.00 avg300=0.00 total=1\nfull avg10=" +
           std::to_string(full) + " avg60=0.00 avg300=0.00 total=1\n";
}

TEST(MemoryPressureReading, LevelsFollowTheStalledShares) {
    struct Case {
        std::string reading;
        std::optional<Level> level;
    };
    const std::vector<Case> cases{
        {reading(0.04, 0), std::nullopt},
        {reading(12.5, 1), Level::warning},
        {reading(40, 7.25), Level::critical},
        {"", std::nullopt},
        {"some avg10=oops\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(memoryPressureLevel(c.reading), c.level) << c.reading;
}

TEST(MemoryPressureSource, TellsEachRiseOnceAndNothingWithoutTheFile) {
    testing::TemporaryFolder folder;
    testing::ManualExecutor main;
    testing::VirtualClock clock;
    EXPECT_EQ(systemMemoryPressure(clock, main, folder / "missing"), nullptr);

    const auto file = folder / "memory";
    Files::writeAtomically(file, reading(0, 0));
    auto source = systemMemoryPressure(clock, main, file);
    ASSERT_NE(source, nullptr);
    std::vector<Level> told;
    source->start([&](Level level) { told.push_back(level); });
    auto poll = [&](const std::string& content) {
        Files::writeAtomically(file, content);
        clock.advance(5s);
        main.runUntilIdle();
    };
    poll(reading(15, 0));
    poll(reading(20, 0)); // still a warning: told once
    poll(reading(30, 9));
    poll(reading(0, 0));
    poll(reading(11, 0));
    EXPECT_EQ(told, (std::vector<Level>{Level::warning, Level::critical, Level::warning}));
}

TEST(MemoryPressureSource, ReadsTheKernelsFileWhereItExists) {
    testing::ManualExecutor main;
    testing::VirtualClock clock;
    const std::filesystem::path kernel = "/proc/pressure/memory";
    if (!std::filesystem::exists(kernel)) GTEST_SKIP() << "this kernel reports no memory pressure";
    ASSERT_NE(systemMemoryPressure(clock, main), nullptr);
    EXPECT_TRUE(Files::read(kernel).value_or("").starts_with("some avg10="));
}

} // namespace
} // namespace tarvish
