#pragma once

// The one-way import of the product's earlier identities into the current one. Both steps are best
// effort: they report nothing to their caller and write one summary line to the log.
namespace tarvish::LegacyMigration {

// Moves the data and log folders of every earlier identity whose folders still exist and copies its
// preferences, after asking a still-running earlier application to quit (waiting up to 5 seconds
// each). Call it on the main thread before anything else of the application exists. Runs at every
// launch; does nothing once nothing is left to move.
void run();

// Copies the earlier identities' keychain items into the current service, once per user account (a
// defaults flag). Blocking; any thread; call it before the stored keys are read.
void migrateSecrets();

} // namespace tarvish::LegacyMigration
