#pragma once

#include "TarvishCore/Platform/SoftwareUpdate.h"

#include <filesystem>
#include <string>
#include <string_view>

// The archive of one release: checked against the feed's key before anything in it is unpacked, then
// unpacked beside the installation and moved into its place when the application quits.
namespace tarvish::UpdateArchive {

// Whether `signature` is the Ed25519 signature by `publicKey` (32 bytes) of the file's whole content.
bool hasValidSignature(const std::filesystem::path& archive, std::string_view publicKey, std::string_view signature);

// The folder beside `installFolder` that holds an unpacked update until it is installed.
std::filesystem::path stagingFolder(const std::filesystem::path& installFolder);

// Unpacks a verified archive into the staging folder, replacing an earlier one there.
// Throws SoftwareUpdate::Error (extractionFailed).
void stage(const std::filesystem::path& archive, const std::filesystem::path& installFolder);

// Puts the staged folder in the place of `installFolder`, keeping the old one until the new one is in
// place, and putting it back when the move fails. Throws SoftwareUpdate::Error (installationFailed).
void install(const std::filesystem::path& installFolder);

} // namespace tarvish::UpdateArchive
