#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The plain text of office documents, each nothing when the file cannot be read as its format.
namespace tarvish::DocumentReaders {

// Word documents of the Office Open XML format (.docx): the paragraphs of the main document part.
std::optional<std::string> officeOpenXMLText(const std::filesystem::path& file);
// OpenDocument text (.odt): the paragraphs and headings of the content part.
std::optional<std::string> openDocumentText(const std::filesystem::path& file);
// PDF: the text of every page, in reading order as the PDF library extracts it; nothing without text.
std::optional<std::string> pdfText(const std::filesystem::path& file);
// The older binary Word format (.doc), through the catdoc program; nothing without it.
std::optional<std::string> wordText(const std::filesystem::path& file);

// The paragraphs of an XML document part, one a line: the text of every element named `text` in
// order, a line feed after every element named `paragraph` or `heading`, `tab` as a tab and `lineBreak`
// as a line feed (names without their namespace prefix). Nothing when it is not well-formed XML.
struct XMLTextNames {
    std::string_view text;
    std::string_view paragraph;
    std::string_view heading;
    std::string_view tab;
    std::string_view lineBreak;
};
std::optional<std::string> xmlParagraphs(std::string_view xml, const XMLTextNames& names);

} // namespace tarvish::DocumentReaders
