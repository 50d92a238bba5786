/*
 * Builds the dictionary's export text in memory and then writes it to the chosen file in one step.
 * A system error while writing is logged with the path and comes back as a message in the user's
 * language; other exceptions pass through to the caller.
 */
#include "Tarvish/Dictionary/DictionaryCSV.h"

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <system_error>

namespace tarvish::DictionaryCSV {

namespace {

// Quotes alone do not cause quoting. The term a"b stays as it is, while a"b,c becomes "a""b,c".
std::string field(const std::string& term) {
    if (term.find_first_of(",\r\n") == std::string::npos) return term;
    std::string quoted = "\"";
    for (const char c : term) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

// An empty list still gives the header line; the terms a and b give "word\na\nb".
std::string encode(const std::vector<std::string>& terms) {
    std::string text = "word\n";
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) text += '\n';
        text += field(terms[i]);
    }
    return text;
}

std::optional<std::string> write(const std::filesystem::path& file, const std::vector<std::string>& terms) {
    try {
        // The user's own file: their umask decides who else may read their vocabulary.
        using std::filesystem::perms;
        // A umask of 022, for example, leaves 0644.
        Files::writeAtomically(file, encode(terms),
                               Files::userFileMode(Files::ownerReadWrite | perms::group_read | perms::group_write |
                                                   perms::others_read | perms::others_write));
        return std::nullopt;
    } catch (const std::system_error& error) {
        Log::info("dictionary: export to " + file.string() + " failed: " + error.what());
        return L10n::tr("没能导出词典：%@", std::string(error.code().message()));
    }
}

} // namespace tarvish::DictionaryCSV
