/*
 * Turns the feed's JSON text into release items and picks the one to offer a running build.
 * parse() drops single entries it cannot use but rejects a text that is no feed at all;
 * newestUpdate() then ranks what is left with compareVersions(), which splits both versions at the
 * dots and compares them part by part. Nothing here keeps state between calls.
 */
#include "TarvishCore/Updates/Appcast.h"

#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/URL.h"

#include <charconv>

namespace tarvish::Appcast {

namespace {

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// The whole part must be digits: "12b", an empty part and a value too large for the type give
// nothing, and compareVersions() then falls back to text.
std::optional<unsigned long long> number(std::string_view part) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> text(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<std::vector<SoftwareUpdate::Item>> parse(std::string_view feedText) {
    // With exceptions off, broken JSON gives a discarded value, which is_object() turns away on
    // the next line.
    const nlohmann::json feed = nlohmann::json::parse(feedText, nullptr, false);
    if (!feed.is_object() || !feed.contains("releases") || !feed["releases"].is_array()) return std::nullopt;
    std::vector<SoftwareUpdate::Item> releases;
    for (const nlohmann::json& entry : feed["releases"]) {
        if (!entry.is_object()) continue;
        const auto version = text(entry, "version"), build = text(entry, "build");
        const auto archive = text(entry, "archive"), signature = text(entry, "signature");
        const auto length = entry.find("length");
        if (!version || !build || !archive || !signature || length == entry.end() ||
            !length->is_number_unsigned())
            continue;
        // Releases travel only over https: a plain address could be swapped on the way.
        const auto address = URL::parse(*archive);
        if (!address || address->scheme() != "https") continue;
        const auto signatureBytes = Base64::decode(*signature);
        // An Ed25519 signature is 64 bytes, so another size could never verify after the download.
        if (!signatureBytes || signatureBytes->size() != 64) continue;
        releases.push_back({*version, *build, *archive, length->get<std::int64_t>(), *signatureBytes});
    }
    return releases;
}

int compareVersions(std::string_view left, std::string_view right) {
    const auto leftParts = split(left), rightParts = split(right);
    for (std::size_t index = 0; index < std::max(leftParts.size(), rightParts.size()); ++index) {
        // A missing part counts as 0, so "2.1" equals "2.1.0"; "2.10" beats "2.9" because 10 > 9
        // in the second part.
        const std::string_view a = index < leftParts.size() ? leftParts[index] : "0";
        const std::string_view b = index < rightParts.size() ? rightParts[index] : "0";
        const auto x = number(a), y = number(b);
        const int order = x && y ? (*x < *y ? -1 : *x > *y ? 1 : 0) : a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
        if (order != 0) return order;
    }
    return 0;
}

Choice newestUpdate(const std::vector<SoftwareUpdate::Item>& releases, std::string_view runningBuild) {
    // An empty feed says nothing about the running build, so runningIsNewest starts true only with
    // releases to compare, and falls at the first one that is as new or newer.
    Choice choice{std::nullopt, !releases.empty()};
    for (const SoftwareUpdate::Item& release : releases) {
        const int order = compareVersions(release.buildVersion, runningBuild);
        if (order >= 0) choice.runningIsNewest = false;
        if (order <= 0) continue;
        // Running 210 with releases 200, 220 and 230: 200 is passed over, 220 is taken, 230
        // replaces it. Of equal builds the first stays.
        if (!choice.update || compareVersions(release.buildVersion, choice.update->buildVersion) > 0)
            choice.update = release;
    }
    return choice;
}

} // namespace tarvish::Appcast
