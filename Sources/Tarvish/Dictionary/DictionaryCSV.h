#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::DictionaryCSV {

// "word", then one term a line, joined by line feeds with none after the last. A term with a comma is
// quoted with its quotes doubled; so is one with a carriage return or line feed, so that it stays one
// record.
std::string encode(const std::vector<std::string>& terms);
// Replaces the file whole, with the mode the user's umask leaves of 0666; returns why it could not be written, after logging it.
std::optional<std::string> write(const std::filesystem::path& file, const std::vector<std::string>& terms);

} // namespace tarvish::DictionaryCSV
