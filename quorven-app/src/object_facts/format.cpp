/*
 * Cuts value texts into text and link runs in one left-to-right scan and wraps the resulting lines
 * in the brackets of their kind. value_lines hands each row's value to split_refs, which asks
 * may_start whether a digit can open a reference and reference_at whether a whole one stands
 * there. reference_at reads both of its numbers with parse_number. A failed attempt is an empty
 * optional, which leaves the characters as plain text, and no state outlives a call.
 */
#include "object_facts/format.h"

#include <limits>

namespace quorven::app::object_facts::format {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_alnum(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A number may start a reference here: not in the middle of a word, a
// number, a name or after a sign.
bool may_start(std::string_view text, std::size_t at)
{
    // The index is not checked: `at` must be below text.size(), as the loop in split_refs ensures.
    if (!is_digit(text[at])) {
        return false;
    }
    if (at == 0) {
        return true;
    }
    char const before = text[at - 1];
    return !(is_alnum(before) || before == '+' || before == '-' || before == '.' || before == '/');
}

// The reference that starts at `at`: its object, generation and end.
std::optional<std::pair<raw::ObjRef, std::size_t>> reference_at(std::string_view text, std::size_t at)
{
    auto const number = parse_number(text, at);
    if (!number || number->second >= text.size() || text[number->second] != ' ') {
        return std::nullopt;
    }
    // Exactly one space separates the numbers, since a second one, or the end of the text, gives
    // parse_number no digit.
    auto const generation = parse_number(text, number->second + 1);
    if (!generation) {
        return std::nullopt;
    }
    std::size_t const p2 = generation->second;
    if (p2 + 1 >= text.size() || text[p2] != ' ' || text[p2 + 1] != 'R') {
        return std::nullopt;
    }
    // Tested before the cast below, which would turn generation 65536 into 0 and link to another
    // object.
    if (generation->first > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    std::size_t const end = p2 + 2;
    if (end < text.size() && is_alnum(text[end])) {
        return std::nullopt;
    }
    return std::pair {raw::ObjRef {number->first, static_cast<std::uint16_t>(generation->first)}, end};
}

} // namespace

std::optional<std::pair<std::uint32_t, std::size_t>> parse_number(std::string_view text, std::size_t position)
{
    constexpr std::size_t max_digits = 10;
    std::size_t end = position;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    std::size_t const digits = end - position;
    // Leading zeros count as digits. Ten digits reach at most 9999999999, so the 64-bit sum below
    // cannot overflow before its range is tested.
    if (digits < 1 || digits > max_digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = position; i < end; ++i) {
        value = value * 10U + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return std::pair {static_cast<std::uint32_t>(value), end};
}

std::vector<FactRun> split_refs(std::string_view text)
{
    std::vector<FactRun> runs;
    // Start of the text not yet put in a run. "[1 0 R 2 0 R]" gives "[", a link, " ", a link and
    // "]".
    std::size_t pending = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!may_start(text, at)) {
            ++at;
            continue;
        }
        if (auto const reference = reference_at(text, at)) {
            if (at > pending) {
                runs.emplace_back(TextRun {std::string(text.substr(pending, at - pending))});
            }
            runs.emplace_back(reference->first);
            pending = reference->second;
            at = reference->second;
            continue;
        }
        // A failed candidate skips its whole run of digits, so that its
        // tail is never taken for a number of its own.
        while (at < text.size() && is_digit(text[at])) {
            // Only the first number is skipped: in "5 12 0 R" the 5 fails, and the scan still
            // finds 12 0 R.
            ++at;
        }
    }
    if (pending < text.size()) {
        runs.emplace_back(TextRun {std::string(text.substr(pending))});
    }
    return runs;
}

std::vector<FactLine> value_lines(
    std::vector<std::pair<std::string, std::string>> const& rows, std::string_view value_kind)
{
    auto bracket = [](char const* text, FactLineKind kind = FactLineKind::Bracket) {
        return FactLine {{TextRun {text}}, std::nullopt, kind};
    };
    std::vector<FactLine> lines;
    // Room for the most extra lines, a stream's "<<", ">>" and "stream".
    lines.reserve(rows.size() + 3);
    bool const array = value_kind == "array";
    bool const dictionary = value_kind == "stream" || value_kind == "dictionary";
    if (array) {
        lines.push_back(bracket("["));
    } else if (dictionary) {
        lines.push_back(bracket("<<"));
    }
    for (auto const& [key, value] : rows) {
        FactLine line {split_refs(value), std::nullopt, FactLineKind::Entry};
        // Keys of array and scalar rows are dropped.
        if (dictionary) {
            line.key = key;
        }
        lines.push_back(std::move(line));
    }
    if (array) {
        lines.push_back(bracket("]"));
    } else if (dictionary) {
        lines.push_back(bracket(">>"));
        if (value_kind == "stream") {
            lines.push_back(bracket("stream", FactLineKind::StreamKeyword));
        }
    }
    return lines;
}

} // namespace quorven::app::object_facts::format
