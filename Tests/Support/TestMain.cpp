// The main function of every test executable: the process-wide log writes into a private temporary
// folder, never into the developer's own log, and no proxy stands between a test and its stand-ins.

#include "Support/NoProxy.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    tarvish::testing::TemporaryFolder state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    tarvish::testing::clearProxySettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
