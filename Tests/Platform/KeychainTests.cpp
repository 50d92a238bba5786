#include "Support/InMemoryKeychain.h"
#include "Support/ManualExecutor.h"
#include "TarvishCore/Platform/Keychain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvish {
namespace {

TEST(KeychainError, DescribesWithTheServiceMessageOrElseTheStatus) {
    struct Case {
        std::int32_t status;
        std::string serviceMessage;
        std::string description;
    };
    for (const auto& c : std::vector<Case>{
             {2, "Cannot create an item in a locked collection", "Cannot create an item in a locked collection"},
             {-25300, "", "Keychain error -25300"},
             {0, "", "Keychain error 0"},
         }) {
        KeychainError error(c.status, c.serviceMessage);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.errorDescription(), c.description);
        EXPECT_STREQ(error.what(), c.description.c_str());
    }
}

class KeychainWithTestStore : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStoreForTesting(store); }
    void TearDown() override { Keychain::setStoreForTesting(nullptr); }

    std::shared_ptr<tarvish::testing::InMemoryKeychain> store =
        std::make_shared<tarvish::testing::InMemoryKeychain>();
};

TEST_F(KeychainWithTestStore, CallsGoToTheStoreSetForTesting) {
    Keychain::write("secret", "service", "account");
    EXPECT_EQ(store->read("service", "account"), "secret");
    EXPECT_EQ(Keychain::read("service", "account"), "secret");
    Keychain::remove("service", "account");
    EXPECT_EQ(store->read("service", "account"), std::nullopt);
}

TEST_F(KeychainWithTestStore, FailingStoreThrowsItsStatusAndKeepsTheItem) {
    Keychain::write("old", "service", "account");
    store->failWrites(-25299);
    try {
        Keychain::write("new", "service", "account");
        FAIL() << "the write should have failed";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status, -25299);
    }
    store->failWrites(std::nullopt);
    EXPECT_EQ(Keychain::read("service", "account"), "old");

    store->failReads(-128);
    EXPECT_THROW(Keychain::read("service", "account"), KeychainError);
}

// A change that answers after its time limit was told as failed is undone; one in time is kept.
TEST_F(KeychainWithTestStore, AChangeThatAnswersAfterItsLimitIsUndone) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds answerAfter;
        bool toldTimedOut;
    };
    tarvish::testing::ManualExecutor main;
    for (const Case& c : {Case{"in time", 0ms, false}, Case{"late", 400ms, true}}) {
        SCOPED_TRACE(c.name);
        store->answerChangesAfter(c.answerAfter);
        std::optional<std::optional<KeychainError>> told;
        const std::string account = std::string("account ") + c.name;
        Keychain::changeInBackground([&] { Keychain::write("secret", "service", account); }, main,
                                     [&](std::optional<KeychainError> error) { told = error; }, 100ms,
                                     [account] { Keychain::remove("service", account); });
        ASSERT_TRUE(main.runUntil([&] { return told.has_value(); }, 5s));
        EXPECT_EQ(told->has_value(), c.toldTimedOut);
        // Changes run one at a time: once a later one has answered, the first and its undoing are done.
        store->answerChangesAfter(0ms);
        bool later = false;
        Keychain::changeInBackground([] {}, main, [&](auto) { later = true; });
        ASSERT_TRUE(main.runUntil([&] { return later; }, 5s));
        EXPECT_EQ(store->read("service", account).has_value(), !c.toldTimedOut);
    }
}

} // namespace
} // namespace tarvish
