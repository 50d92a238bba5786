#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

// What the build says about the application: its versions and, when the build sets them, the update
// feed and its public key. Shipped builds set no feed key, so they never update themselves.
namespace tarvish::BundleInfo {

// The information dictionary of this build.
const nlohmann::json& main();

// The version shown to the user: the dictionary's short version when it is a text, otherwise "?".
std::string shortVersion(const nlohmann::json& info);

// The folder that an update replaces: the one that holds the executable and its resources.
std::filesystem::path installFolder();

} // namespace tarvish::BundleInfo
