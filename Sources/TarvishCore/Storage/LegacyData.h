#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Bringing the data of the product's earlier identities into the current one: their data and log
// folders, their user defaults and their keychain items. Everything here is best effort: failures
// leave the affected item where it was and are not reported.
namespace tarvish::LegacyData {

// One earlier identity.
struct Source {
    std::string name;        // display name, for log lines
    std::string bundleID;    // names its defaults domain, its keychain service and its running application
    std::string folder;      // its folder under the data folder and under the logs folder
    std::string logFile;     // its log file name
    std::string settingsKey; // the defaults key of its settings document
    std::string keyPrefix;   // the prefix of its defaults keys
    bool keychainPrompt;     // whether reading its keychain items may ask the user

    static const Source tarvish;
    static const Source ombrine;
    // Both, in the order every migration step takes them.
    static const std::vector<Source>& all();
};

// What copying one identity's keychain items did.
struct SecretsReport {
    int copied = 0; // written to the current service
    int kept = 0;   // already present in the current service
    int failed = 0; // could not be read or written

    int total() const { return copied + kept + failed; }
    bool operator==(const SecretsReport&) const = default;
};

// Moves the source's data folder (below `support`) and log folder (below `logs`) into the folders
// named `to`, merging where the current ones already exist: the current identity's items always win,
// log files are renamed to `logFile`'s base name, and paired phones are never carried over. Returns
// log fragments, the data folder's first; empty when nothing moved.
std::vector<std::string> moveFolders(const Source& source, const std::filesystem::path& support,
                                     const std::filesystem::path& logs, const std::string& to,
                                     const std::string& logFile);

// Moves every entry of `source` that `destination` lacks (an empty folder there counts as missing);
// the entries named in `byItem` are merged one level deeper. Returns the number of entries moved.
int merge(const std::filesystem::path& source, const std::filesystem::path& destination,
          const std::set<std::string>& byItem);

// Whether the folder holds, at any depth, a regular file other than ".DS_Store". False when it is
// missing; true when any part of it cannot be walked.
bool hasFiles(const std::filesystem::path& folder);

// The defaults to write into the current domain: nothing unless the former domain holds its settings
// document and the current one lacks `settingsKey`; then every former key, renamed into the current
// identity's names, that the current domain does not have yet.
nlohmann::json preferences(const nlohmann::json& former, const Source& source, const nlohmann::json& current,
                           const std::string& settingsKey);

// Copies the items of keychain service `from` into service `to`: every account `from` holds plus the
// given ones. An item `to` already has is kept. Items that would need the user are read with a
// possible prompt only when `allowPrompt`, else counted as failed. Never throws.
SecretsReport copySecrets(const std::string& from, const std::string& to, const std::vector<std::string>& accounts,
                          bool allowPrompt);

} // namespace tarvish::LegacyData
