#pragma once

// poppler's tools as a second opinion on what a page shows.

#include <filesystem>
#include <vector>

namespace quorven::testkit {

// For each page, whether `pdftotext` finds any text on it; empty when it
// could not be run.
[[nodiscard]] std::vector<bool> pages_with_text(std::filesystem::path const& path);

} // namespace quorven::testkit
