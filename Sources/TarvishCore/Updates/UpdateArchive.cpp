/*
 * Checks a downloaded archive, unpacks it next to the installation and swaps it in. The caller
 * must keep the order hasValidSignature(), stage(), install(): stage() does not look at the
 * signature itself, and install() expects the staging folder to be filled. Intermediate states
 * live in hidden sibling folders of the installation, and the marker inside a folder tells its
 * build.
 */
#include "TarvishCore/Updates/UpdateArchive.h"

#include "TarvishCore/Models/ModelArchive.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>

namespace tarvish::UpdateArchive {

namespace fs = std::filesystem;

namespace {

SoftwareUpdate::Error failure(int code, std::string description) {
    return {SoftwareUpdate::errorDomain, code, std::move(description), std::nullopt, std::nullopt};
}

// Both "/opt/app" and "/opt/app/" give "/opt/.app-update" for the suffix "-update": with a
// trailing slash the path has no filename, so the name comes from its parent path. A sibling
// normally shares the installation's file system, which rename() needs.
fs::path besideInstallation(const fs::path& installFolder, std::string_view suffix) {
    const fs::path folder = installFolder.lexically_normal();
    const fs::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return (folder.has_filename() ? folder : folder.parent_path()).parent_path() /
           ("." + name.string() + std::string(suffix));
}

} // namespace

bool hasValidSignature(const fs::path& archive, std::string_view publicKey, std::string_view signature) {
    // 32 and 64 bytes are the Ed25519 sizes for a raw public key and a signature.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const auto content = Files::read(archive);
    if (!content) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes internally, so no digest is named and the whole content goes into one verify
    // call. OpenSSL may return a negative value on error, hence the tests for exactly 1.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(content->data()), content->size()) == 1;
}

std::optional<std::string> markedBuild(const fs::path& folder) {
    const auto content = Files::read(folder / installationMarker);
    if (!content) return std::nullopt;
    const nlohmann::json marker = nlohmann::json::parse(*content, nullptr, false);
    if (!marker.is_object() || !marker.contains("build") || !marker["build"].is_string()) return std::nullopt;
    return marker["build"].get<std::string>();
}

fs::path stagingFolder(const fs::path& installFolder) { return besideInstallation(installFolder, "-update"); }

void discardStaged(const fs::path& installFolder) {
    std::error_code ignored;
    fs::remove_all(stagingFolder(installFolder), ignored);
}

std::string stage(const fs::path& archive, const fs::path& installFolder) {
    // Unpacked beside the staging folder and moved there whole, so that the staging folder only ever
    // holds a complete update, whenever the application quits.
    const fs::path unpacking = besideInstallation(installFolder, "-unpacking");
    std::error_code ignored;
    fs::remove_all(unpacking, ignored);
    try {
        fs::create_directory(unpacking);
        ModelArchive::unpack(archive, unpacking, true);
    } catch (const ModelError& error) {
        fs::remove_all(unpacking, ignored);
        throw failure(SoftwareUpdate::extractionFailed, error.description() + " " + error.detail());
    } catch (const fs::filesystem_error& error) {
        fs::remove_all(unpacking, ignored);
        throw failure(SoftwareUpdate::extractionFailed, error.what());
    }
    // Read before the old staging folder is removed, so that an archive without a marker leaves an
    // earlier staged update in place.
    const auto build = markedBuild(unpacking);
    if (!build) {
        fs::remove_all(unpacking, ignored);
        throw failure(SoftwareUpdate::extractionFailed, L10n::tr("更新文件里没有安装标记"));
    }
    const fs::path staging = stagingFolder(installFolder);
    fs::remove_all(staging, ignored);
    std::error_code moved;
    fs::rename(unpacking, staging, moved);
    if (moved) {
        fs::remove_all(unpacking, ignored);
        throw failure(SoftwareUpdate::extractionFailed, moved.message());
    }
    // This is the build from the unpacked marker, which download() compares with the running one.
    return *build;
}

void install(const fs::path& installFolder) {
    const fs::path staging = stagingFolder(installFolder);
    const fs::path previous = besideInstallation(installFolder, "-previous");
    if (!markedBuild(installFolder))
        throw failure(SoftwareUpdate::installationFailed, L10n::tr("这不是Corvane自己的安装目录，更新请通过软件包管理器获得"));
    std::error_code error;
    // A backup left by an earlier run would block the rename below, as a folder cannot replace one
    // that is not empty.
    fs::remove_all(previous, error);
    fs::rename(installFolder, previous, error);
    if (error) throw failure(SoftwareUpdate::installationFailed, error.message());
    fs::rename(staging, installFolder, error);
    // The installation's name is free at this point, so the old folder is moved back to it; the
    // separate `ignored` keeps the first failure in `error` for the report.
    if (error) {
        std::error_code ignored;
        fs::rename(previous, installFolder, ignored);
        throw failure(SoftwareUpdate::installationFailed, error.message());
    }
    // A backup that cannot be deleted does not fail the update; the next install() tries to clear
    // it again.
    fs::remove_all(previous, error);
}

} // namespace tarvish::UpdateArchive
