#pragma once

// Where the build put the programs and files that tests and benchmarks use. A program defines the ones it
// uses in a file generated for it by corvane_build_paths() (Tests/CMakeLists.txt): a path on the compiler's
// command line would make every object of the program depend on where the tree lies, so that the compiler
// cache could not serve a build of the same sources in another folder.
namespace tarvish::testing::buildTree {

extern const char* const engine;                      // corvane-engine
extern const char* const engineTestIsolator;          // the helper with a scripted voice isolator
extern const char* const resources;                   // the application's Resources folder (sounds)
extern const char* const speechFixtures;              // the tiny speech models and recordings
extern const char* const testVADModel;                // the voice-activity model of the runtime package
extern const char* const testFields;                  // corvane-test-fields, or "" in a core-only build
extern const char* const gtkTestFields;               // the GTK test window's script
extern const char* const isolationFixtures;           // the tiny voice-isolation models
extern const char* const committedIsolationFixtures;  // the voice-isolation references kept in the tree
extern const char* const scriptedHelper;              // corvane-test-scripted-helper
extern const char* const clipboardOwner;              // corvane-test-clipboard-owner
extern const char* const twoConnectionWindow;         // corvane-test-two-connection-window
extern const char* const logWriter;                   // corvane-test-log-writer
extern const char* const launchArgs;                  // corvane-test-launch-args
extern const char* const audioCrash;                  // corvane-test-audio-crash
extern const char* const legacyMigration;             // corvane-test-legacy-migration

}  // namespace tarvish::testing::buildTree
