// The Secret Service cannot be reached: the session bus address names a socket that does not exist, so
// every call fails inside the real client library.
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace tarvish {
namespace {

class KeychainUnreachable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new tarvish::testing::TemporaryFolder();
        const std::string address = "unix:path=" + (*folder / "no-bus-here").string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    static void TearDownTestSuite() { delete folder; }

    static inline tarvish::testing::TemporaryFolder* folder = nullptr;
};

void expectServiceError(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "the call should have failed";
    } catch (const KeychainError& error) {
        EXPECT_FALSE(error.errorDescription().empty());
        EXPECT_NE(error.errorDescription(), "Keychain error " + std::to_string(error.status))
            << "the service's own message is expected";
    }
}

TEST_F(KeychainUnreachable, WriteAndReadThrowTheServiceError) {
    expectServiceError([] { Keychain::write("secret", "app.corvane.unreachable", "account"); });
    expectServiceError([] { Keychain::read("app.corvane.unreachable", "account"); });
}

TEST_F(KeychainUnreachable, RemoveListingAndSilentReadsStaySilent) {
    EXPECT_NO_THROW(Keychain::remove("app.corvane.unreachable", "account"));
    EXPECT_EQ(Keychain::accounts("app.corvane.unreachable"), std::nullopt);
    EXPECT_EQ(Keychain::readSilently("app.corvane.unreachable", "account"), Keychain::Silent::notAllowed());
}

} // namespace
} // namespace tarvish
