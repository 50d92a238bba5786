/*
 * Runs the launch-arguments probe as a child process without options, with several and with one
 * empty option, and expects the program path alone each time.
 */
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

const std::filesystem::path probe = tarvish::testing::buildTree::launchArgs;

TEST(LaunchArgs, HoldOnlyTheProgramPathWhateverOptionsTheProcessGets) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--verbose", "-platform", "offscreen", "--", "file.txt"}, {""}}) {
        testing::ChildProcess process(probe, options);
        const auto result = process.finish();
        EXPECT_EQ(result.exitCode, 0);
        // The whole output is compared, so even an empty argument would show, as an extra blank
        // line.
        EXPECT_EQ(result.output, probe.string() + "\n");
    }
}

} // namespace
} // namespace tarvish
