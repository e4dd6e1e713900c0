#pragma once

// The value types of the command line: the enumerations with their accepted
// names and help texts, the tree kind, and the parsers of numbers and paths.
// Every parser takes the whole argument text and either returns the value or
// says why the text was refused; the argument parser turns a refusal into an
// argument error that names the argument.

#include <quorven/core/hit.h>
#include <quorven/core/tree_node.h>
#include <quorven/verapdf/profile.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::cli {

// One accepted name of an enumeration and the help text shown beside it.
struct EnumValue {
    std::string_view name;
    std::string_view help;
};

// Why a text was refused. `reason` follows the "invalid value" line; for an
// enumeration the accepted names and, when one is close, a suggestion are
// shown as well.
struct ValueError {
    std::string reason;
    std::vector<std::string_view> possible;
    std::optional<std::string_view> suggestion;
};

// What a hit may select.
using PickMode = core::PickMode;
// Which order a reading order lists.
enum class OrderSource : std::uint8_t { Structure, Paint };
// The reader models of the simulated speech.
enum class SpeechPreset : std::uint8_t { Structure, AcrobatWindows, FirefoxPdfJs, ChromiumDefault };
// The X-ray colouring of render.
enum class XrayMode : std::uint8_t { Kind, Tag, Artifact };
// The standard veraPDF profiles, in the veraPDF library's order; a custom
// profile is given as a file instead.
using ValidationProfile = verapdf::ValidationProfile::Kind;

// The names of each enumeration in declaration order: a name selects the
// variant at its position.
inline constexpr std::array<EnumValue, 6> pick_mode_values {{
    {"all", "Everything"},
    {"tags", "Structure elements and marked content"},
    {"content", "Operators and glyphs"},
    {"annotations", "Annotations"},
    {"boxes", "Page boxes"},
    {"artifacts", "Artifacts"},
}};

inline constexpr std::array<EnumValue, 2> order_source_values {{
    {"structure", "The structure tree's document order (what a screen reader follows)"},
    {"paint", "The order the content stream starts painting each element"},
}};

inline constexpr std::array<EnumValue, 4> speech_preset_values {{
    {"structure", "The structure tree read as ISO 32000 describes it (the default, tied to no particular reader)"},
    {"acrobat", "Acrobat on Windows, as NVDA and JAWS consume it"},
    {"firefox", "Firefox's pdf.js viewer"},
    {"chromium", "The default Chrome and Edge viewer: tags ignored, content in paint order"},
}};

inline constexpr std::array<EnumValue, 3> xray_mode_values {{
    {"kind", "By item kind: glyph, path, image, shading"},
    {"tag", "By innermost marked-content tag"},
    {"artifact", "Artifact vs tagged vs untagged"},
}};

// The help text of each standard profile, in ValidationProfile order; the
// names are those of the veraPDF library.
inline constexpr std::array<std::string_view, verapdf::ValidationProfile::standard_count> validation_profile_help {
    "PDF/UA-1 (ISO 14289-1)",
    "PDF/UA-2 (ISO 14289-2)",
    "WCAG 2.2, machine-checkable rules",
    "Well-Tagged PDF 1.0, accessibility",
    "ISO 32000-1 Tagged PDF",
    "ISO 32000-2 Tagged PDF",
    "PDF/A-1a",
    "PDF/A-1b",
    "PDF/A-2a",
    "PDF/A-2b",
    "PDF/A-2u",
    "PDF/A-3a",
    "PDF/A-3b",
    "PDF/A-3u",
    "PDF/A-4",
    "PDF/A-4e",
    "PDF/A-4f",
};

inline constexpr auto validation_profile_values = [] {
    std::array<EnumValue, verapdf::ValidationProfile::standard_count> values {};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = {verapdf::standard_profile_names[i], validation_profile_help[i]};
    }
    return values;
}();

// Which navigation tree `tree` prints; `page` is used by Content only.
using TreeKind = core::TreeKind;

// "pages", "objects", "tags", "artifacts", "resources", "diagnostics", or
// "content:" with a page number (an optional "+", then digits, at most
// 4294967295). Anything else fails with "unknown tree kind `{}`".
[[nodiscard]] std::expected<TreeKind, std::string> parse_tree_kind(std::string_view text);

namespace values {

// The index of the name that equals the text exactly; otherwise the accepted
// names and, when one is close, a suggestion.
[[nodiscard]] std::expected<std::size_t, ValueError> parse_enum(
    std::string_view text, std::span<EnumValue const> choices);

// A decimal integer read as signed 64 bits (optional "+" or "-", digits only),
// then checked against 0..=max.
[[nodiscard]] std::expected<std::uint64_t, ValueError> parse_bounded_unsigned(std::string_view text, std::uint64_t max);
// An optional "+" and digits; any unsigned 64-bit value.
[[nodiscard]] std::expected<std::uint64_t, ValueError> parse_u64(std::string_view text);

// Decimal floating-point text: optional sign, digits with an optional point
// (digits on either side or both), optional exponent; or "inf", "infinity",
// "nan" in any case. No range check.
[[nodiscard]] std::expected<double, ValueError> parse_f64(std::string_view text);
[[nodiscard]] std::expected<float, ValueError> parse_f32(std::string_view text);

// The shortest decimal text of a float, without a fractional part for whole
// numbers: 2.0 gives "2".
[[nodiscard]] std::string display_float(float value);

} // namespace values

// The candidate most similar to `typed` (Jaro similarity above 0.7), if any:
// the suggestion offered for a mistyped name.
[[nodiscard]] std::optional<std::string_view> closest_name(
    std::string_view typed, std::span<std::string_view const> candidates);

} // namespace quorven::cli
