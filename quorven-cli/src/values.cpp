/*
 * Turns the text of command-line arguments into tree kinds, enum positions and numbers, and prints
 * floats as text. The number parsers check the form of the whole text before a library call
 * converts it, so a number with something after it is refused rather than cut short. Parsers in
 * the values namespace report failure as a ValueError, parse_tree_kind as a plain string. A name
 * that matches no choice is scored against the list through closest_name to offer a suggestion.
 * Nothing is kept between calls.
 */
#include <quorven/cli/values.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace quorven::cli {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Empty text fails, so a lone sign, once removed by a caller, is refused as well.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

ValueError reason(std::string text)
{
    return ValueError {std::move(text), {}, std::nullopt};
}

constexpr std::string_view invalid_digit = "invalid digit found in string";

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // The loop below indexes b by the length of a, so the lengths must agree first.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The float grammar of the command line, checked before the text is handed
// to strtod, which would also take hexadecimal forms and leading spaces.
bool is_float_text(std::string_view text)
{
    // At most one sign goes: "+-1" keeps its minus and then fails for want of digits.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    for (auto word : {"inf", "infinity", "nan"}) {
        if (equals_ignoring_case(text, word)) {
            return true;
        }
    }
    std::size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." does not.
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exponent_digits;
        }
        // "1e" and "1e+" are refused here; strtod would read the 1 and silently stop at the e.
        if (exponent_digits == 0) {
            return false;
        }
    }
    return i == text.size();
}

// Jaro similarity from 0 to 1: the mean of the share of a that matches, the share of b that
// matches, and the share of matches in the same order. For "inof" and "info" all 4 letters match
// and 2 stand out of order, which counts as 1, giving (1 + 1 + 3/4) / 3 = 0.92.
double jaro(std::string_view a, std::string_view b)
{
    if (a.empty() && b.empty()) {
        return 1.0;
    }
    if (a.empty() || b.empty()) {
        return 0.0;
    }
    // Letters match only this far apart: two words of 4 letters give 4 / 2 - 1 = 1. The test for
    // zero keeps the unsigned subtraction from wrapping when both words have one letter.
    std::size_t const window = std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
    std::vector<bool> a_matched(a.size(), false);
    std::vector<bool> b_matched(b.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t const from = i > window ? i - window : 0;
        std::size_t const to = std::min(b.size(), i + window + 1);
        for (std::size_t j = from; j < to; ++j) {
            // A letter of b is used once, so a repeated letter in a cannot match it again.
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) {
        return 0.0;
    }
    std::size_t transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i]) {
            continue;
        }
        // Both sides hold the same number of matched letters, so j finds one before it runs off b.
        while (!b_matched[j]) {
            ++j;
        }
        if (a[i] != b[j]) {
            ++transpositions;
        }
        ++j;
    }
    double const m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size())
               + (m - static_cast<double>(transpositions) / 2.0) / m)
        / 3.0;
}

} // namespace

// The score must exceed 0.7, and of equal scores the earlier candidate stays. Case counts: "Tags"
// against "tags" gives (3/4 + 3/4 + 1) / 3 = 0.83. The result views the candidate's characters and
// must not outlive them.
std::optional<std::string_view> closest_name(std::string_view typed, std::span<std::string_view const> candidates)
{
    std::optional<std::string_view> best;
    double best_score = 0.7;
    for (auto candidate : candidates) {
        double const score = jaro(typed, candidate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

std::expected<TreeKind, std::string> parse_tree_kind(std::string_view text)
{
    using Tree = TreeKind::Tree;
    static constexpr std::array<std::pair<std::string_view, Tree>, 6> plain {{
        {"pages", Tree::Pages},
        {"objects", Tree::Objects},
        {"tags", Tree::Tags},
        {"artifacts", Tree::Artifacts},
        {"resources", Tree::Resources},
        {"diagnostics", Tree::Diagnostics},
    }};
    for (auto const& [name, tree] : plain) {
        if (text == name) {
            return TreeKind {tree, 0};
        }
    }
    auto const unknown = [&] { return std::unexpected(fmt::format("unknown tree kind `{}`", text)); };
    constexpr std::string_view prefix = "content:";
    // Refusing the bare prefix here guarantees that rest has a first character to look at.
    if (text.size() <= prefix.size() || !text.starts_with(prefix)) {
        return unknown();
    }
    auto rest = text.substr(prefix.size());
    if (rest.front() == '+') {
        rest.remove_prefix(1);
    }
    if (!all_digits(rest)) {
        return unknown();
    }
    std::uint32_t page = 0;
    for (char c : rest) {
        auto const digit = static_cast<std::uint32_t>(c - '0');
        // Tests for overflow before multiplying. With page at 429496729 a digit 5 still fits,
        // giving 4294967295; for a 6 the limit drops to 429496728 and the text is refused.
        if (page > (std::numeric_limits<std::uint32_t>::max() - digit) / 10) {
            return unknown();
        }
        page = page * 10 + digit;
    }
    return TreeKind {Tree::Content, page};
}

namespace values {

// Gives the position in choices, the first one if a name is repeated. The comparison is exact,
// including case.
std::expected<std::size_t, ValueError> parse_enum(std::string_view text, std::span<EnumValue const> choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].name == text) {
            return i;
        }
    }
    ValueError error;
    std::vector<std::string_view> names;
    for (auto const& choice : choices) {
        names.push_back(choice.name);
    }
    error.possible = names;
    error.suggestion = closest_name(text, names);
    return std::unexpected(std::move(error));
}

// Text that is no number, a number beyond 64 signed bits and a number above max each get their own
// message. "-0" is accepted as 0.
std::expected<std::uint64_t, ValueError> parse_bounded_unsigned(std::string_view text, std::uint64_t max)
{
    if (text.empty()) {
        return std::unexpected(reason("cannot parse integer from empty string"));
    }
    bool negative = false;
    auto digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) {
        return std::unexpected(reason(std::string(invalid_digit)));
    }
    // Read as a signed 64-bit value first, so that "-1" is a number out of
    // range rather than text that does not parse.
    std::uint64_t magnitude = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    constexpr auto signed_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may reach one further, to 9223372036854775808, as signed 64-bit values do.
    // A positive number stops at 9223372036854775807 even if max is larger.
    if (error != std::errc {} || end != digits.data() + digits.size() || magnitude > signed_max + (negative ? 1 : 0)) {
        return std::unexpected(
            reason(negative ? "number too small to fit in target type" : "number too large to fit in target type"));
    }
    if ((negative && magnitude != 0) || magnitude > max) {
        return std::unexpected(reason(fmt::format("{} is not in 0..={}", text, max)));
    }
    return magnitude;
}

// Covers all 64 bits, up to 18446744073709551615. Only a plus is removed, so "-1" is an invalid
// digit here, not a number out of range.
std::expected<std::uint64_t, ValueError> parse_u64(std::string_view text)
{
    if (text.empty()) {
        return std::unexpected(reason("cannot parse integer from empty string"));
    }
    auto digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) {
        return std::unexpected(reason(std::string(invalid_digit)));
    }
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size()) {
        return std::unexpected(reason("number too large to fit in target type"));
    }
    return value;
}

// "inf" and "nan" are accepted in any case, so a caller that needs a finite number must check for
// it.
std::expected<double, ValueError> parse_f64(std::string_view text)
{
    if (!is_float_text(text)) {
        return std::unexpected(reason("invalid float literal"));
    }
    // The grammar above leaves nothing for strtod to stop early at; a value
    // beyond the range reads as infinity or zero, as in IEEE arithmetic.
    std::string const copy(text);
    // strtod needs a terminating null, which a string_view does not promise; hence the copy.
    return std::strtod(copy.c_str(), nullptr);
}

std::expected<float, ValueError> parse_f32(std::string_view text)
{
    if (!is_float_text(text)) {
        return std::unexpected(reason("invalid float literal"));
    }
    std::string const copy(text);
    // Converting straight to float rounds once; going through double could round twice.
    return std::strtof(copy.c_str(), nullptr);
}

std::string display_float(float value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Fixed notation of tiny values is long: 1e-45 takes 47 characters, which still fits.
    std::array<char, 64> buffer {};
    auto const [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc {}) {
        return "0";
    }
    // to_chars writes no terminating null, so the end it returned bounds the text.
    return std::string(buffer.data(), end);
}

} // namespace values
} // namespace quorven::cli
