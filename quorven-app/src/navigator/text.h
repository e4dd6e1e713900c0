#pragma once

// The navigator's text tests: lower-casing for the filters and the split of
// the search text into words.

#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::navigator {

// `text` lower-cased: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// letters; everything else unchanged. Invalid UTF-8 stays as it is.
[[nodiscard]] std::string lower_case(std::string_view text);

// The words of a search text, split on Unicode white space and lower-cased;
// none for an empty or blank text.
[[nodiscard]] std::vector<std::string> search_words(std::string_view search);

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim(std::string_view text);

// Whether every word occurs in `haystack` (already lower-case).
[[nodiscard]] bool matches_all(std::string_view haystack, std::vector<std::string> const& words);

} // namespace quorven::app::navigator
