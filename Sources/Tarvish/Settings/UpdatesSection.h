#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarvish {

class AppUpdater;

// The updates section of the General page without its view: two switches and the version row, all
// disabled in a build that does not update itself, with a line on a download or an update waiting
// for the quit.
namespace UpdatesSection {

// What the section reads of the updater.
struct Flags {
    bool automaticallyChecks = false;
    bool automaticallyDownloads = false;
    bool allowsAutomaticDownloads = false;
    bool canCheck = false;
    std::optional<std::string> unavailableReason;
    std::optional<double> downloadFraction;
    std::optional<std::string> installsAtQuit;

    static Flags of(const AppUpdater& updater);
};

struct State {
    bool checksEnabled = false;      // "自动检查更新"
    bool downloadsEnabled = false;   // "自动下载并安装更新"
    bool checkEnabled = false;       // "检查更新…"
    // Why the build does not update itself, under the version.
    std::optional<std::string> note;
    // The download's percent, or that a verified update installs at quit.
    std::optional<std::string> progress;
    bool operator==(const State&) const = default;
};

State state(const Flags& flags);

// "1.2 (34)": the short and the build version of the information dictionary, "?" for either one missing.
std::string version(const nlohmann::json& info);
// The version row's label.
std::string versionLine(const nlohmann::json& info);

} // namespace UpdatesSection

} // namespace tarvish
