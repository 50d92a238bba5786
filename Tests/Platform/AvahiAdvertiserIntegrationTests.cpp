// The Avahi advertiser against a private avahi-daemon (scripts/test-env/with-avahi.sh), which the test
// restarts as a system update or a crash would.

#include "TarvishCore/Platform/ServiceAdvertiser.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace tarvish;

namespace {

// Keeps the advertiser's reports for the test to count. The lock is there because reports may
// arrive on another thread while the test polls. The function from writer() holds a pointer to
// this object, so the object must outlive the advertiser; the test declares it first, and it is
// destroyed last.
class Reports {
public:
    ServiceAdvertiser::Report writer() {
        return [this](const std::string& change) {
            std::lock_guard lock(mutex_);
            lines_.push_back(change);
        };
    }
    int count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::ranges::count(lines_, line));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(AvahiAdvertiser, TheServiceIsAdvertisedAgainAfterTheDaemonRestarts) {
    const char* restart = std::getenv("CORVANE_TEST_AVAHI_RESTART");
    ASSERT_TRUE(restart) << "runs inside with-avahi.sh";
    Reports reports;
    const auto advertiser =
        ServiceAdvertiser::advertise({"Corvane-test", "_corvane-mic._tcp", 4242, {{"mac", "0123456789"}}}, reports.writer());
    // The first registration has to be seen before the restart. Otherwise a late first report
    // could not be told from the one that the new daemon brings, and the count of 2 below would
    // prove nothing.
    ASSERT_TRUE(tarvish::testing::eventually([&] { return reports.count("registered as Corvane-test") == 1; }, std::chrono::seconds(20)));

    ASSERT_EQ(std::system(restart), 0);
    EXPECT_TRUE(tarvish::testing::eventually([&] { return reports.count("registered as Corvane-test") == 2; }, std::chrono::seconds(20)))
        << "the advertisement came back with the daemon";
}

} // namespace
