// The keychain's calls on a thread whose stop is requested end early, against a Secret Service that
// takes every call and never answers: it owns the service's name on a private session bus and drops
// each call it is sent.
#include "TarvishCore/Platform/Keychain.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace tarvish {
namespace {

class SilentSecretService {
public:
    SilentSecretService() {
        GError* error = nullptr;
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address) return;
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) {
            g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(connection_, &swallowCalls, &calls, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owns_ = result == 1; // the primary owner
    }
    ~SilentSecretService() {
        if (connection_) g_object_unref(connection_);
    }

    bool owns() const { return owns_; }
    std::atomic<int> calls{0};

private:
    static GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer counter) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        ++*static_cast<std::atomic<int>*>(counter);
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* connection_ = nullptr;
    bool owns_ = false;
};

bool waitFor(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 1000 && !condition(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

TEST(KeychainStop, CallsToAServiceThatNeverAnswersEndOnceTheirStopIsRequested) {
    SilentSecretService service;
    ASSERT_TRUE(service.owns()) << "run inside dbus-run-session";
    std::stop_source stop;
    std::optional<Keychain::Silent> silent;
    std::optional<std::string> readAfterStop = "unset";
    int callsBeforeTheLastRead = 0;
    bool writeFailed = false;
    std::thread caller([&] {
        Keychain::StopScope scope(stop.get_token());
        silent = Keychain::readSilently("app.corvane.stop-test", "account");
        callsBeforeTheLastRead = service.calls;
        try {
            Keychain::write("text", "app.corvane.stop-test", "account");
        } catch (const KeychainError&) {
            writeFailed = true;
        }
        try {
            readAfterStop = Keychain::read("app.corvane.stop-test", "account");
        } catch (const KeychainError&) {
            readAfterStop = std::nullopt;
        }
    });
    ASSERT_TRUE(waitFor([&] { return service.calls > 0; })) << "the first call reached the service";
    stop.request_stop();
    caller.join();
    EXPECT_EQ(silent, Keychain::Silent::notAllowed());
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(readAfterStop, std::nullopt);
    EXPECT_EQ(service.calls, callsBeforeTheLastRead) << "after the stop no call is sent to wait on";
}

// The keychain is asked from one thread: a call of another thread waits behind the one the service holds
// up, never reaches the service meanwhile, and ends at once when its own stop is requested.
TEST(KeychainStop, ACallWaitingBehindAnUnansweredOneEndsAtItsStopWithoutReachingTheService) {
    SilentSecretService service;
    ASSERT_TRUE(service.owns()) << "run inside dbus-run-session";
    std::stop_source first, second;
    std::thread held([&] {
        Keychain::StopScope scope(first.get_token());
        Keychain::readSilently("app.corvane.stop-test", "held");
    });
    ASSERT_TRUE(waitFor([&] { return service.calls > 0; })) << "the first call reached the service";
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every call it sends is on its way
    const int callsOfTheFirst = service.calls;
    std::atomic<bool> secondEnded = false;
    bool writeFailed = false;
    std::thread waiting([&] {
        Keychain::StopScope scope(second.get_token());
        try {
            Keychain::write("text", "app.corvane.stop-test", "waiting");
        } catch (const KeychainError&) {
            writeFailed = true;
        }
        secondEnded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(service.calls, callsOfTheFirst) << "the second call waits for the keychain's thread";
    EXPECT_FALSE(secondEnded);
    second.request_stop();
    EXPECT_TRUE(waitFor([&] { return secondEnded.load(); })) << "the second call ended at its stop";
    waiting.join();
    EXPECT_TRUE(writeFailed);
    first.request_stop();
    held.join();
    EXPECT_EQ(service.calls, callsOfTheFirst) << "the abandoned call never runs";
}

} // namespace
} // namespace tarvish
