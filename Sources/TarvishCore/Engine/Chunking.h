#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Cuts a long dictation into pieces that can be cleaned up in parallel requests.
namespace tarvish::Chunking {

// Texts of more characters than this are cut.
inline constexpr std::size_t threshold = 2400;
// The size in characters that pieces aim for.
inline constexpr std::size_t size = 1800;

// The pieces of `text` in order. A piece ends at the first sentence end ("。！？!?." or a line feed) once
// it holds `target` characters; one that reaches twice `target` without a sentence end is cut after its
// last comma, enumeration comma or blank, or else right there. A remainder shorter than a third of
// `target` joins the last piece, keeping the white space that separated them in the text. Pieces are
// trimmed of white space and line breaks, except those cut right there; empty pieces are dropped.
std::vector<std::string> pieces(std::string_view text, std::size_t target);

} // namespace tarvish::Chunking
