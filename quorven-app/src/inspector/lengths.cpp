/*
 * Scans a value from left to right for " pt" and rewrites the number or size in front of it in
 * another unit. Text before `copied` has already been written out, and `search` is where the next
 * look starts. A mark is either skipped, copied as it stands, or replaced together with its
 * numbers; the rest of the text is appended at the end.
 */
#include "inspector/lengths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace quorven::app::units {

namespace {

constexpr std::string_view unit_mark = " pt";
constexpr std::string_view size_separator = " \u00D7 ";

bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Whether the text at `at` begins with a letter or a digit: ASCII ones, or
// a character beyond ASCII other than the punctuation the core's values
// use (a middle dot, an arrow, a dash, a multiplication sign, an ellipsis,
// a no-break space).
bool continues_word(std::string_view text, std::size_t at)
{
    // Reads text[at] unchecked, so `at` must lie inside the text; the caller tests that first.
    char const c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    constexpr std::array<std::string_view, 8> punctuation {
        "\u00B7", "\u00D7", "\u2192", "\u2013", "\u2014", "\u2026", "\u00A0", "\u203A"};
    std::string_view const rest = text.substr(at);
    return std::ranges::none_of(punctuation, [rest](std::string_view mark) { return rest.starts_with(mark); });
}

// The whole text must be consumed: for "1.2.3" from_chars stops after "1.2", so the result is
// nullopt rather than 1.2.
std::optional<double> read_number(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The start of the run of number characters that ends at `end`.
std::size_t run_start(std::string_view text, std::size_t end)
{
    std::size_t start = end;
    while (start > 0 && is_number_char(text[start - 1])) {
        --start;
    }
    return start;
}

} // namespace

std::string convert_pt_lengths(std::string_view text, LengthUnit unit)
{
    if (unit == LengthUnit::Pt || text.find(unit_mark) == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        std::size_t const at = text.find(unit_mark, search);
        if (at == std::string_view::npos) {
            break;
        }
        std::size_t const after = at + unit_mark.size();
        if (after < text.size() && continues_word(text, after)) {
            // Only `search` moves on. `copied` stays, so the skipped text goes out with the next
            // append.
            search = at + 1;
            continue;
        }
        auto copy_through = [&] {
            out.append(text.substr(copied, after - copied));
            copied = after;
            search = after;
        };
        // The first test also guards text[at - 1]: a mark at the very start has at == copied == 0.
        if (at == copied || !is_number_char(text[at - 1])) {
            copy_through();
            continue;
        }
        std::size_t start = run_start(text, at);
        if (start < copied) {
            start = copied;
        }
        if (!read_number(text.substr(start, at - start))) {
            copy_through();
            continue;
        }
        // A size: numbers joined by " × " before the last one.
        while (start >= copied + size_separator.size() + 1
            && text.substr(start - size_separator.size(), size_separator.size()) == size_separator
            && is_number_char(text[start - size_separator.size() - 1])) {
            // In "595.28 × 841.89 pt" the run before the mark starts at 841.89; stepping over the
            // separator puts `end` after 595.28, and `start` moves to 0. The loop repeats for
            // longer sizes.
            std::size_t const end = start - size_separator.size();
            std::size_t const previous = std::max(run_start(text, end), copied);
            // An unreadable part ends the size here, so in "- × 5 pt" only the 5 is converted.
            if (!read_number(text.substr(previous, end - previous))) {
                break;
            }
            start = previous;
        }
        // Writes the untouched text before the size; its old numbers and mark are never copied,
        // since `copied` jumps past them below.
        out.append(text.substr(copied, start - copied));
        std::string_view size = text.substr(start, at - start);
        std::vector<std::string> numbers;
        while (true) {
            std::size_t const cut = size.find(size_separator);
            std::string_view const piece = size.substr(0, cut);
            // Each piece was already read successfully while the size was being extended, so no
            // number drops out of the list.
            if (auto const value = read_number(piece)) {
                numbers.push_back(format_decimal(*value * per_point(unit), decimals(unit)));
            }
            if (cut == std::string_view::npos) {
                break;
            }
            size.remove_prefix(cut + size_separator.size());
        }
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (i > 0) {
                out.append(size_separator);
            }
            out.append(numbers[i]);
        }
        out.push_back(' ');
        out.append(suffix(unit));
        copied = after;
        search = after;
    }
    // Also carries out text held back by a skipped mark, such as "12 ptr" at the end.
    out.append(text.substr(copied));
    return out;
}

} // namespace quorven::app::units
