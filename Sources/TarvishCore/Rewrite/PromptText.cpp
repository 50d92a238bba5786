/*
 * Builds prompt strings by plain concatenation; content is inserted as it stands, without
 * escaping.
 */
#include "TarvishCore/Rewrite/PromptText.h"

namespace tarvish::PromptText {

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        // Compares addresses, not text, so a line equal to the first still gets its separator.
        if (&line != &lines.front()) joined += '\n';
        joined += line;
    }
    return joined;
}

std::string tagged(std::string_view tag, std::string_view content) {
    std::string result;
    // The 5 counts the characters of "<", ">", "</" and ">".
    result.reserve(content.size() + 2 * tag.size() + 5);
    result.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
    return result;
}

} // namespace tarvish::PromptText
