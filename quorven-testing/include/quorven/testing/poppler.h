#pragma once

// poppler's tools as a second opinion on what a page shows and on the
// fonts and images a file holds.

#include <quorven/raw/object.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::testkit {

// The text `pdftotext` extracts from each page, in its default reading
// order, one entry per page; empty when it could not be run.
[[nodiscard]] std::vector<std::string> page_texts(std::filesystem::path const& path);

// For each page, whether `pdftotext` finds any text on it; empty when it
// could not be run.
[[nodiscard]] std::vector<bool> pages_with_text(std::filesystem::path const& path);

// One line of `pdffonts`.
struct PopplerFont {
    std::string name;
    std::string type;
    bool embedded = false;
    bool subset = false;
    bool to_unicode = false;
    // Nothing for a font written directly in a resources dictionary.
    std::optional<raw::ObjRef> object;
};

// One line of `pdfimages -list`.
struct PopplerImage {
    std::uint32_t page = 0;
    std::string type;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string color;
    std::uint32_t components = 0;
    std::uint32_t bits = 0;
    std::string encoding;
    // Nothing for an inline image.
    std::optional<raw::ObjRef> object;
};

// The fonts of the whole file as `pdffonts` lists them, and its images as
// `pdfimages -list` does. The error is empty when the tool could not be run
// or refused the file, else it names the line that could not be read.
[[nodiscard]] std::expected<std::vector<PopplerFont>, std::string> pdffonts(std::filesystem::path const& path);
[[nodiscard]] std::expected<std::vector<PopplerImage>, std::string> pdfimages(std::filesystem::path const& path);

// The word pdfimages uses for a colour-space family ("rgb", "index"...),
// the family in brackets for one it has no word for.
[[nodiscard]] std::string poppler_color(std::string_view family);
// The word pdfimages uses for an image whose last filter is this: "jpeg",
// "jpx", "jbig2", "ccitt", else "image".
[[nodiscard]] std::string poppler_encoding(std::vector<std::string> const& filters);

} // namespace quorven::testkit
