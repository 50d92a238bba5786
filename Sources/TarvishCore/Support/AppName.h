#pragma once

namespace tarvish::AppName {

// The current identity: folder names, the defaults domain and keychain service, the log and key prefix.
inline constexpr const char* folder = "Corvane";
inline constexpr const char* bundleID = "app.corvane.Corvane";
inline constexpr const char* logFile = "corvane.log";
inline constexpr const char* keyPrefix = "corvane.";

} // namespace tarvish::AppName
