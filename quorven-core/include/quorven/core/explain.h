#pragma once

// Plain-language lines for content-stream operators, so that a reader who
// does not know PDF content syntax can follow how a page is drawn: the
// drawer lists a page's operators with them, and the object view uses the
// same line for the operators of a content stream. Pure functions of their
// arguments; nothing here fails.
//
// An operand "reads as a decimal number" when it is written the way ISO
// 32000-1, 7.3.3 writes a number: an optional "+" or "-", then digits with at
// most one "." among them, at least one digit in all ("12", "-3", "+5",
// ".5", "5."). Exponents ("1e5"), "inf", "nan", hexadecimal and surrounding
// white space do not read as numbers and are shown as written. A number is
// then written by `format_number`, so "0.50" shows as 0.5 and "+5" as 5.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {

// The line for one operator: `name` as written ("re", "Tf", "'"),
// `operands` as written in the stream ("12", "/F1", "(Hi)", "[3 2]",
// "<< /MCID 3 >>"), and the Unicode text the operator painted when the
// caller knows it. At most 60 characters.
[[nodiscard]] std::string explain_operator(
    std::string_view name, std::span<std::string const> operands, std::optional<std::string_view> shown = {});

namespace operators {

inline constexpr std::size_t line_limit = 60;
inline constexpr std::size_t quote_limit = 30;

// The operand's value when it reads as a decimal number.
[[nodiscard]] std::optional<double> decimal_number(std::string_view text);

// "?" past the last operand; a number by `format_number`; else as written.
[[nodiscard]] std::string operand_text(std::span<std::string const> operands, std::size_t position);

// The first operand without one leading "/"; "?" when there is none.
[[nodiscard]] std::string name_operand(std::span<std::string const> operands);

// The words for a text render mode "0" to "7"; "unknown" for anything else.
[[nodiscard]] std::string_view render_mode_name(std::string_view mode);

// Control characters become spaces; a text longer than `limit` characters
// (Unicode scalar values) keeps `limit` - 1 of them and "…". Each sequence
// that is not UTF-8 becomes U+FFFD first.
[[nodiscard]] std::string shorten(std::string_view text, std::size_t limit);

// The supplied text, else the literal string operand at `position` when it
// has no backslash, else nothing.
[[nodiscard]] std::optional<std::string> shown_text(
    std::optional<std::string_view> shown, std::span<std::string const> operands, std::size_t position);

// "draw “…”" for a non-empty text, else `plain`.
[[nodiscard]] std::string describe_show(std::optional<std::string> const& text, std::string_view plain);

// The numeric operands by `format_number`, or, when none is a number, every
// operand without its leading slashes; space separated.
[[nodiscard]] std::string colour_operands(std::span<std::string const> operands);

// The text after the first "/key" that is followed by white space or "/",
// with leading white space removed.
[[nodiscard]] std::optional<std::string_view> find_key_value(std::string_view dict, std::string_view key);

// The /Type and /Subtype names of an artifact's property text, in that
// order, each only when it is given as a name.
[[nodiscard]] std::vector<std::string> artifact_names(std::string_view properties);

} // namespace operators
} // namespace quorven::core
