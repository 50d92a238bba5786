#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The archive of one release: checked against the feed's key before anything in it is unpacked, then
// unpacked beside the installation and moved into its place when the application quits.
namespace tarvish::UpdateArchive {

// The file the build writes into the folder of its own installation, {"build": "<build version>"}.
// Only a folder that holds it is ever replaced; every release archive carries its own.
inline constexpr char installationMarker[] = "corvane-installation.json";

// The build version that the marker in `folder` names; nothing without a readable marker.
std::optional<std::string> markedBuild(const std::filesystem::path& folder);

// Whether `signature` is the Ed25519 signature by `publicKey` (32 bytes) of the file's whole content.
bool hasValidSignature(const std::filesystem::path& archive, std::string_view publicKey, std::string_view signature);

// The folder beside `installFolder` that holds an unpacked update until it is installed.
std::filesystem::path stagingFolder(const std::filesystem::path& installFolder);

// Unpacks a verified archive into the staging folder, replacing an earlier one there once it is
// unpacked whole, and gives the build its marker names. Throws SoftwareUpdate::Error (extractionFailed, also for an archive without
// a marker).
std::string stage(const std::filesystem::path& archive, const std::filesystem::path& installFolder);
// Removes what stage() unpacked.
void discardStaged(const std::filesystem::path& installFolder);

// Puts the staged folder in the place of `installFolder`, keeping the old one until the new one is in
// place, and putting it back when the move fails. Throws SoftwareUpdate::Error (installationFailed),
// and touches nothing, when `installFolder` holds no marker.
void install(const std::filesystem::path& installFolder);

} // namespace tarvish::UpdateArchive
