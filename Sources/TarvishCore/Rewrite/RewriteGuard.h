#pragma once

#include <string>
#include <string_view>
#include <vector>

// Checks of a language model's reply to a clean-up request.
namespace tarvish::RewriteGuard {

// The reply must not be used: it is empty or white space alone (a dictation never turns into nothing),
// it echoes the prompt's tags, or it is much longer than its source.
bool isBad(std::string_view reply, std::string_view source);

// The words compared by `drifted`: runs of ASCII letters and digits, and every other letter (such as a
// Chinese character) on its own, after NFKC and lower-casing.
std::vector<std::string> tokens(std::string_view text);

// Too many words of the reply occur in none of `sources` (what the reply was made from) and `allowed`
// (further words it may contain, such as dictionary terms). Numbers never count, and ASCII words may
// differ a little from a known word.
bool drifted(std::string_view reply, const std::vector<std::string>& sources,
             const std::vector<std::string>& allowed);

} // namespace tarvish::RewriteGuard
