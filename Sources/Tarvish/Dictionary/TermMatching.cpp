/*
 * Compares terms by lower case in the user's locale or by canonical equivalence, and trims their
 * ends, without keeping any state.
 */
#include "Tarvish/Dictionary/TermMatching.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <QLocale>
#include <QString>

namespace tarvish::TermMatching {

namespace {
// Under a Turkish locale "I" becomes a dotless "ı" and so does not equal "i".
QString folded(const std::string& text) { return QLocale().toLower(QString::fromStdString(text)); }
} // namespace

bool containsIgnoringCase(const std::string& term, const std::string& fragment) {
    // An empty fragment is contained in every term.
    return folded(term).contains(folded(fragment));
}

bool equalIgnoringCase(const std::string& a, const std::string& b) { return folded(a) == folded(b); }

bool canonicallyEqual(const std::string& a, const std::string& b) { return UnicodeText::canonicallyEquivalent(a, b); }

std::string trimmedOfSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // A space, a tab, "ab" and a space give first 2 and last 3, hence length 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace tarvish::TermMatching
