#include "TarvishCore/Platform/Linux/KeychainThread.h"

namespace tarvish::KeychainThread {

namespace {
thread_local bool onKeychainThread = false;
} // namespace

// It lives as long as the process: a call that never answers (an unlock prompt nobody answers) must not
// hold up the end of the application.
SerialQueue& queue() {
    static auto* keychain = [] {
        auto* thread = new SerialQueue("keychain");
        thread->post([] { onKeychainThread = true; });
        return thread;
    }();
    return *keychain;
}

bool isCurrent() { return onKeychainThread; }

} // namespace tarvish::KeychainThread
