/*
 * Carries the data of a former app identity over to the current one: support and log folders,
 * preferences and keychain secrets. Folders are moved, while preferences and secrets are copied
 * and their originals left in place. What the current identity already holds takes precedence, so
 * a former item only fills a gap. Most file errors are absorbed, and an item that cannot be moved
 * stays where it was.
 */
#include "TarvishCore/Storage/LegacyData.h"

#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace tarvish::LegacyData {

namespace fs = std::filesystem;

namespace {

constexpr const char* finderFile = ".DS_Store";

// The names in a folder; empty when it cannot be listed.
std::optional<std::vector<std::string>> namesIn(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    // The names are gathered before callers act on them, so renaming entries does not disturb a
    // running directory walk.
    std::vector<std::string> names;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) break;
        names.push_back(entries->path().filename().string());
    }
    return names;
}

// Whether anything, even a dangling link, has this name.
bool occupied(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

void removeAll(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A rename can silently replace an existing file, so callers test the target with occupied()
// first. It also fails between file systems; nothing is copied instead.
bool move(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
}

// Renames the whole folder when the current one is absent or holds no files, and merges the two
// otherwise. The result is the text for the report, or nothing when no item was moved.
std::optional<std::string> supportFragment(const Source& source, const fs::path& support, const std::string& to) {
    const fs::path old = support / source.folder;
    const fs::path current = support / to;
    std::error_code ignored;
    fs::remove(old / "phone-mic.json", ignored); // paired phones belong to that installation alone
    if (occupied(current) && !hasFiles(current)) removeAll(current);
    // Asked again because removeAll ignores errors and may have left the folder in place.
    if (occupied(current)) {
        const int moved = merge(old, current, {"Models"});
        // Items that lost to a current one are still in the old folder, which then has to stay.
        if (!hasFiles(old)) removeAll(old);
        if (moved < 1) return std::nullopt;
        return fmt::format("Application Support/{} ({} items merged)", source.folder, moved);
    }
    fs::create_directories(support, ignored);
    if (!move(old, current)) return std::nullopt;
    return "Application Support/" + source.folder;
}

std::optional<std::string> logsFragment(const Source& source, const fs::path& logs, const std::string& to,
                                        const std::string& logFile) {
    const fs::path oldLogs = logs / source.folder;
    const fs::path newLogs = logs / to;
    // Listed before the new folder is made, so that a missing old log folder leaves no trace.
    const auto names = namesIn(oldLogs);
    if (!names) return std::nullopt;
    // A failure is passed over: without the new folder the renames below fail as well, and the
    // logs stay where they are.
    try {
        Files::createPrivateDirectory(newLogs); // the log folder is private, as the log itself makes it
    } catch (const std::system_error&) {
    }
    const std::string oldBase = fs::path(source.logFile).stem().string();
    const std::string newBase = fs::path(logFile).stem().string();
    int moved = 0;
    for (const std::string& name : *names) {
        // Swaps the base name only where a dot follows it. With a new base of "app", "ombrine.log"
        // becomes "app.log" and "ombrine.1.log" becomes "app.1.log", but "ombrine-old.log" keeps
        // its name.
        std::string target = name.starts_with(oldBase + ".") ? newBase + name.substr(oldBase.size()) : name;
        // When the new name is taken the file falls back to its old one, and when that is taken
        // too it is not moved.
        if (occupied(newLogs / target)) target = name;
        if (occupied(newLogs / target)) continue;
        if (move(oldLogs / name, newLogs / target)) ++moved;
    }
    const auto left = namesIn(oldLogs).value_or(std::vector<std::string>{});
    if (std::all_of(left.begin(), left.end(), [](const std::string& name) { return name == finderFile; }))
        removeAll(oldLogs);
    if (moved < 1) return std::nullopt;
    return fmt::format("Logs/{} ({} files)", source.folder, moved);
}

} // namespace

const Source Source::tarvish{.name = "Tarvish",
                             .bundleID = "app.tarvish.Tarvish",
                             .folder = "Tarvish",
                             .logFile = "tarvish.log",
                             .settingsKey = "tarvish.settings.v1",
                             .keyPrefix = "tarvish.",
                             .keychainPrompt = true};

const Source Source::ombrine{.name = "Ombrine",
                             .bundleID = "app.ombrine.Ombrine",
                             .folder = "Ombrine",
                             .logFile = "ombrine.log",
                             .settingsKey = "ombrine.settings.v1",
                             .keyPrefix = "ombrine.",
                             .keychainPrompt = false};

// The order matters to a caller that moves folders source by source: the first fills the free
// places, and later ones add only what is still missing.
const std::vector<Source>& Source::all() {
    static const std::vector<Source> sources{tarvish, ombrine};
    return sources;
}

std::vector<std::string> moveFolders(const Source& source, const fs::path& support, const fs::path& logs,
                                     const std::string& to, const std::string& logFile) {
    std::vector<std::string> fragments;
    if (occupied(support / source.folder))
        if (auto fragment = supportFragment(source, support, to)) fragments.push_back(std::move(*fragment));
    if (auto fragment = logsFragment(source, logs, to, logFile)) fragments.push_back(std::move(*fragment));
    return fragments;
}

// Moves the entries of one folder into another and returns how many moved, a whole folder counting
// as one. If both sides have Models/a and only the source has Models/b and a file "notes", then
// with "Models" in byItem the result is 2: b and notes.
int merge(const fs::path& source, const fs::path& destination, const std::set<std::string>& byItem) {
    int moved = 0;
    for (const std::string& name : namesIn(source).value_or(std::vector<std::string>{})) {
        if (name == finderFile) continue;
        const fs::path from = source / name;
        const fs::path to = destination / name;
        const bool wasFolder = isFolder(to);
        // A folder without files must not block the former one of the same name, so it makes way
        // for the rename.
        if (wasFolder && !hasFiles(to)) removeAll(to);
        if (!occupied(to)) {
            if (move(from, to)) ++moved;
        } else if (wasFolder && byItem.count(name)) {
            // The empty set ends the item-by-item treatment one level down: a subfolder that holds
            // files on both sides is left alone.
            moved += merge(from, to, {});
        }
        // Otherwise the current identity's item wins and the former one stays where it is.
    }
    return moved;
}

// Callers delete what holds no files, so a walk that fails anywhere (an unreadable folder, an entry that
// vanished) counts as holding some: nothing is removed on doubt.
bool hasFiles(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, error);
    // A folder that does not exist holds no files; other failures count as holding some.
    if (error) return error != std::errc::no_such_file_or_directory;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error) return true;
        const fs::file_type type = entries->symlink_status(error).type();
        if (error) return true;
        if (type == fs::file_type::regular && entries->path().filename() != finderFile) return true;
    }
    // A failed increment turns the iterator into the end one, so the loop can stop with the error
    // still set.
    return static_cast<bool>(error);
}

nlohmann::json preferences(const nlohmann::json& former, const Source& source, const nlohmann::json& current,
                           const std::string& settingsKey) {
    nlohmann::json result = nlohmann::json::object();
    const bool currentIsObject = current.is_object();
    auto currentHas = [&](const std::string& key) { return currentIsObject && current.contains(key); };
    // The settings entry decides for all keys: without a former one, or with a current one,
    // nothing is carried over. The result holds only the entries to add.
    if (!former.is_object() || !former.contains(source.settingsKey) || currentHas(settingsKey)) return result;
    for (const auto& [key, value] : former.items()) {
        std::string newKey = key;
        // Tested before the prefix, because "ombrine.settings.v1" also starts with "ombrine." and
        // would otherwise only have its prefix changed.
        if (key == source.settingsKey)
            newKey = settingsKey;
        else if (key.starts_with(source.keyPrefix))
            newKey = AppName::keyPrefix + key.substr(source.keyPrefix.size());
        if (!currentHas(newKey)) result[newKey] = value;
    }
    return result;
}

SecretsReport copySecrets(const std::string& from, const std::string& to, const std::vector<std::string>& accounts,
                          bool allowPrompt) {
    // The given accounts are added to the listed ones, so they are still tried when the listing
    // fails.
    std::vector<std::string> names = Keychain::accounts(from).value_or(std::vector<std::string>{});
    for (const std::string& account : accounts)
        if (std::find(names.begin(), names.end(), account) == names.end()) names.push_back(account);

    SecretsReport report;
    for (const std::string& account : names) {
        try {
            // An empty secret counts as absent and may be overwritten.
            if (auto present = Keychain::read(to, account); present && !present->empty()) {
                ++report.kept;
                continue;
            }
        } catch (const KeychainError&) {
            // Ignored: the item is copied as if the current service had none.
        }
        std::string value;
        // The silent read comes first, so the read that may prompt is reached only when access was
        // refused and allowPrompt is set.
        const Keychain::Silent silent = Keychain::readSilently(from, account);
        switch (silent.outcome) {
        case Keychain::Silent::Outcome::notFound:
            // Here continue goes on to the next account, while break leaves the switch for the
            // write below. An absent secret is in none of the report's counts.
            continue;
        case Keychain::Silent::Outcome::value:
            value = silent.text;
            break;
        case Keychain::Silent::Outcome::notAllowed:
            if (!allowPrompt) {
                ++report.failed;
                continue;
            }
            try {
                auto prompted = Keychain::read(from, account);
                if (!prompted) continue;
                value = std::move(*prompted);
            } catch (const KeychainError&) {
                ++report.failed;
                continue;
            }
            break;
        }
        if (value.empty()) continue;
        try {
            // A failed write counts against this account alone, and the loop goes on with the
            // rest.
            Keychain::write(value, to, account);
            ++report.copied;
        } catch (const KeychainError&) {
            ++report.failed;
        }
    }
    return report;
}

} // namespace tarvish::LegacyData
