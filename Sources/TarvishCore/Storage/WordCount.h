#pragma once

#include <string_view>

namespace tarvish::WordCount {

// Words of a UTF-8 text for the history statistics: every CJK ideograph, kana and Hangul syllable
// counts by itself; every other run of letters, marks and digits counts once.
int count(std::string_view text);

} // namespace tarvish::WordCount
