#pragma once

// The validation profiles: which veraPDF checks a file against, the names
// by which a user picks one, and how veraPDF is told which one to use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace quorven::verapdf {

// The profiles veraPDF validates against: the standard ones in this order,
// then a custom profile file.
struct ValidationProfile {
    enum class Kind : std::uint8_t {
        Ua1,
        Ua2,
        Wcag22,
        Wtpdf,
        Tagged1,
        Tagged2,
        Pdfa1a,
        Pdfa1b,
        Pdfa2a,
        Pdfa2b,
        Pdfa2u,
        Pdfa3a,
        Pdfa3b,
        Pdfa3u,
        Pdfa4,
        Pdfa4e,
        Pdfa4f,
        Custom,
    };
    static constexpr std::size_t standard_count = 17;

    Kind kind = Kind::Ua1;
    // The profile file of a custom profile, as the user gave it.
    std::filesystem::path custom_path = {};

    [[nodiscard]] static ValidationProfile custom(std::filesystem::path path)
    {
        return {Kind::Custom, std::move(path)};
    }

    // "PDF/UA-1", "WCAG 2.2 (machine)", ..., "Custom ({path})".
    [[nodiscard]] std::string display_name() const;
    // veraPDF's flavour id ("ua1", "wt1a", "2b", ...); empty for the
    // profiles given as a file.
    [[nodiscard]] std::string_view flavour() const;
    // The file name in an installation's profiles folder for the profiles
    // veraPDF has no flavour for; empty otherwise.
    [[nodiscard]] std::string_view profile_file() const;

    friend bool operator==(ValidationProfile const&, ValidationProfile const&) = default;
};

// The name by which a user picks each standard profile (the command-line
// program's `profile` values), in Kind order.
inline constexpr std::array<std::string_view, ValidationProfile::standard_count> standard_profile_names {
    "ua1",
    "ua2",
    "wcag22",
    "wtpdf",
    "tagged1",
    "tagged2",
    "pdfa1a",
    "pdfa1b",
    "pdfa2a",
    "pdfa2b",
    "pdfa2u",
    "pdfa3a",
    "pdfa3b",
    "pdfa3u",
    "pdfa4",
    "pdfa4e",
    "pdfa4f",
};

} // namespace quorven::verapdf
