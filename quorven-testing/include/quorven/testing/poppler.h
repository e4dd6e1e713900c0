#pragma once

// poppler's tools as a second opinion on what a page shows.

#include <filesystem>
#include <string>
#include <vector>

namespace quorven::testkit {

// The text `pdftotext` extracts from each page, in its default reading
// order, one entry per page; empty when it could not be run.
[[nodiscard]] std::vector<std::string> page_texts(std::filesystem::path const& path);

// For each page, whether `pdftotext` finds any text on it; empty when it
// could not be run.
[[nodiscard]] std::vector<bool> pages_with_text(std::filesystem::path const& path);

} // namespace quorven::testkit
