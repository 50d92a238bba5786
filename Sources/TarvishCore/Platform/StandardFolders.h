#pragma once

#include <filesystem>
#include <string>

namespace tarvish {

// The per-user folders the system keeps its files in. On Linux they are the XDG base directories.
struct StandardFolders {
    std::filesystem::path home;
    std::filesystem::path config;             // user defaults
    std::filesystem::path applicationSupport; // models, history, vocabulary
    std::filesystem::path logs;
    std::filesystem::path caches;

    // The folders of the product named `folderName` below each base folder.
    std::filesystem::path supportFolder(const std::string& folderName) const { return applicationSupport / folderName; }
    std::filesystem::path logsFolder(const std::string& folderName) const { return logs / folderName; }
    std::filesystem::path cachesFolder(const std::string& folderName) const { return caches / folderName; }

    // The folders of this process, read once from the environment. Tests build their own value instead.
    static const StandardFolders& current();
};

} // namespace tarvish
